#include "shell/bridge.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "core/fs.h"

namespace kelvor::shell {

std::string_view embedded_bridge_js();

bool ozimizniki(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  const std::string_view rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/';
}

std::expected<std::string, std::string> yangi_kalit(Tasodif manba) {
  if (!manba) manba = ::getrandom;
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = manba(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return std::unexpected(fs::os_error(errno));
    } else if (n == 0) {
      return std::unexpected(fs::os_error(EIO));
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string kopriq_skripti(std::string_view kalit) {
  std::string s(embedded_bridge_js());
  static constexpr std::string_view kJoy = "@KALIT@";
  s.replace(s.find(kJoy), kJoy.size(), kalit);
  return s;
}

std::expected<Chaqiruv, std::string> xabarni_och(std::string_view kalit,
                                                 std::string_view sahifa_uri,
                                                 std::string_view xabar) {
  static constexpr std::string_view kRad = "refused: the call did not come from the kelvor page";
  const auto refused = [] { return std::unexpected(std::string(kRad)); };
  if (!ozimizniki(sahifa_uri)) return refused();
  const auto m = json::parse_strict(xabar);
  if (!m || !m->is_object()) return refused();
  const auto k = m->find("kalit");
  if (k == m->end() || !k->is_string() || k->get_ref<const std::string&>() != kalit) {
    return refused();
  }
  const auto nom = m->find("buyruq");
  if (nom == m->end() || !nom->is_string()) return refused();

  Chaqiruv call{nom->get<std::string>(), {}};
  if (auto args = m->find("args"); args != m->end()) {
    call.tana = *args;
  } else if (auto b = m->find("baytlar"); b != m->end() && b->is_array()) {
    std::string bytes;
    for (const auto& v : *b) {
      // The whole value is checked before it is narrowed to a byte.
      if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return refused();
      bytes += static_cast<char>(v.get<std::uint64_t>());
    }
    call.tana = std::move(bytes);
  }
  return call;
}

namespace {

// Settles the page's promise with the answer line as JSON text: the page
// parses it, so records keep their key order. The value is made in a
// script context of our own at the moment of replying: the message's
// context may be gone by then.
void settle(WebKitScriptMessageReply* reply, JSCContext* own, const std::string& answer) {
  JSCValue* value = jsc_value_new_string(own, answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  const auto* k = static_cast<const Kopriq*>(g_object_get_data(G_OBJECT(view), "kelvor-kopriq"));
  const char* uri = webkit_web_view_get_uri(view);
  std::string text;
  if (jsc_value_is_string(message)) {
    char* s = jsc_value_to_string(message);
    text = s;
    g_free(s);
  }
  auto call = xabarni_och(k->kalit, uri ? uri : "", text);
  if (!call) {
    webkit_script_message_reply_return_error_message(reply, call.error().c_str());
    return TRUE;
  }
  std::shared_ptr<WebKitScriptMessageReply> kept(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  std::shared_ptr<JSCContext> own(
      JSC_CONTEXT(g_object_ref(g_object_get_data(G_OBJECT(view), "kelvor-jsc"))), g_object_unref);
  k->navbat->qosh(std::move(*call),
                  [kept, own](std::string answer) { settle(kept.get(), own.get(), answer); });
  return TRUE;
}

}  // namespace

void kopriqni_ula(WebKitUserContentManager* ucm, WebKitWebView* view, const Kopriq* k) {
  g_object_set_data(G_OBJECT(view), "kelvor-kopriq", const_cast<Kopriq*>(k));
  g_object_set_data_full(G_OBJECT(view), "kelvor-jsc", jsc_context_new(), g_object_unref);
  const std::string source = kopriq_skripti(k->kalit);
  const char* allow[] = {"kelvor://app/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  g_signal_connect(ucm, "script-message-with-reply-received::kelvor", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "kelvor", nullptr);
}

void hodisa_yubor(WebKitWebView* view, std::string_view nom, const Json& payload) {
  const std::string code = "window.dispatchEvent(new CustomEvent(" +
                           json::write_compact(Json("kelvor:" + std::string(nom))) +
                           ", {detail: " + json::write_compact(payload) + "}));";
  webkit_web_view_evaluate_javascript(view, code.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace kelvor::shell
