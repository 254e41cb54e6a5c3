// The command bridge between the page and the dispatcher, and the events
// that the shell sends to the page.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/muloqot.h"

namespace kelvor::shell {

inline constexpr std::string_view kOrigin = "kelvor://app";

// Our own page: the scheme and host of our origin, and nothing else.
bool ozimizniki(std::string_view uri);

// A fresh random key for one launch, as 32 hexadecimal digits.
std::string yangi_kalit();

// The page-side script with the key built in.
std::string kopriq_skripti(std::string_view kalit);

struct Kopriq {
  std::string kalit;
  Muloqotlar* muloqotlar = nullptr;
};

// Answers one message of the page: the reply {"javob": ...} or {"xato": "..."}
// as JSON text, or, for a message that did not come from our page's script,
// the refusal text.
std::expected<std::string, std::string> xabarga_javob(const Kopriq& k, std::string_view sahifa_uri,
                                                      std::string_view xabar);

// Injects the script and serves its messages; k must outlive the view.
void kopriqni_ula(WebKitUserContentManager* ucm, WebKitWebView* view, const Kopriq* k);

// Delivers an event to the page's listeners of that name.
void hodisa_yubor(WebKitWebView* view, std::string_view nom, const Json& payload);

}  // namespace kelvor::shell
