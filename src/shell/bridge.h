// The command bridge between the page and the dispatcher, and the events
// that the shell sends to the page.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/buyruq.h"
#include "core/json.h"
#include "shell/navbat.h"

namespace kelvor::shell {

inline constexpr std::string_view kOrigin = "kelvor://app";

// Our own page: the scheme and host of our origin, and nothing else.
bool ozimizniki(std::string_view uri);

// Fills the buffer with random bytes as getrandom(2) does.
using Tasodif = ssize_t (*)(void* buffer, size_t length, unsigned flags);

// A fresh random key for one launch, as 32 hexadecimal digits; the
// system's error when the random source fails.
std::expected<std::string, std::string> yangi_kalit(Tasodif manba = nullptr);

// The page-side script with the key built in.
std::string kopriq_skripti(std::string_view kalit);

struct Kopriq {
  std::string kalit;
  Navbat* navbat = nullptr;
};

// One message of our page's script: the call, and the id of the page's
// promise that its answer settles.
struct Xabar {
  std::string id;
  Chaqiruv call;
};

// A refused message: the text, and the id of the promise to reject with it.
// Only a message of our page with the launch's key names a promise: the id
// of any other is not taken, so that nobody else can settle our page's calls.
struct Rad {
  std::optional<std::string> id;
  std::string matn;
};

// Opens one message of the page: the key, a line break, the id, a line
// break and the call as a JSON object {buyruq, args} or {buyruq, baytlar}.
std::expected<Xabar, Rad> xabarni_och(std::string_view kalit, std::string_view sahifa_uri,
                                      std::string_view xabar);

// Injects the script and queues its messages' calls on k's worker; each
// answer settles the page's promise on the window's thread. k must outlive
// the view.
void kopriqni_ula(WebKitUserContentManager* ucm, WebKitWebView* view, const Kopriq* k);

// Delivers an event to the page's listeners of that name.
void hodisa_yubor(WebKitWebView* view, std::string_view nom, const Json& payload);

}  // namespace kelvor::shell
