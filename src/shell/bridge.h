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

// The page-side script with the key built in, and the text of why this
// load of the page follows the death of the page's process (none: it does
// not).
std::string kopriq_skripti(std::string_view kalit,
                           const std::optional<std::string>& qayta_yuklandi = std::nullopt);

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

// Opens our page's acknowledgement that it has taken the answer of an
// earlier call: the key, a line break and the call's id. The id; none for a
// message of another origin, without the key or without an id.
std::optional<std::string> olindini_och(std::string_view kalit, std::string_view sahifa_uri,
                                        std::string_view xabar);

// What the page's kelvorOldingi gets for a call of an earlier document: its
// id, command and arguments (null for a bytes body or none), and its answer
// line, or, while it still runs, that it does.
std::string oldingi_matni(std::string_view id, std::string_view buyruq, const Tana& tana,
                          const std::optional<std::string>& natija);

// Injects the script and queues its messages' calls on k's worker; each
// answer settles the page's promise on the window's thread. k must outlive
// the view. A call whose document has gone before its answer came (the
// page's process died, or another document was loaded) is kept until a page
// of ours acknowledges its answer: each load of our page that finishes is
// handed every such call, and one whose answer comes while our page is shown
// is handed at once.
void kopriqni_ula(WebKitUserContentManager* ucm, WebKitWebView* view, const Kopriq* k);

// How many calls the view holds: running, or answered and not yet taken.
size_t chaqiruvlar_soni(WebKitWebView* view);

// Replaces the view's script with one that tells the page's next loads why
// the page was loaded again (none: nothing).
void kopriq_skriptini_qoy(WebKitWebView* view, const std::optional<std::string>& qayta_yuklandi);

// Delivers an event to the page's listeners of that name.
void hodisa_yubor(WebKitWebView* view, std::string_view nom, const Json& payload);

}  // namespace kelvor::shell
