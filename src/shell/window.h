// The single window "main": a GTK window holding the web view that shows the
// embedded page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <string>

#include "shell/bridge.h"
#include "shell/context.h"

namespace kelvor::shell {

struct Oyna {
  GtkWindow* oyna = nullptr;
  WebKitWebView* korinish = nullptr;
};

// Creates, shows and focuses the window and loads the first page. The web
// view keeps its data (local storage) under $XDG_DATA_HOME/kelvor. ctx and
// kopriq must outlive the window. app may be null (tests).
std::expected<Oyna, std::string> oyna_yarat(GtkApplication* app, const Kontekst& ctx,
                                            const Kopriq& kopriq);

}  // namespace kelvor::shell
