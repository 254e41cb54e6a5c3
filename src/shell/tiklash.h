// The page loaded again when its process ends, and a label while it keeps ending.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace kelvor::shell {

// Puts the view, and the label that may take its place, into the window, and
// loads uri again whenever the view's page process ends: the dialogs that
// the dead page opened close unanswered, and the page loaded again finds why
// in its bridge (window.kelvor.qaytaYuklandi). Past three ends within a minute the label shows
// instead, until F5 or Ctrl+R.
void keep_the_page_alive(GtkWidget* window, WebKitWebView* view, std::string uri);

}  // namespace kelvor::shell
