#include "shell/bridge.h"

#include <sys/random.h>

#include "core/buyruq.h"
#include "core/text.h"

namespace kelvor::shell {

std::string_view embedded_bridge_js();

bool ozimizniki(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  const std::string_view rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/';
}

std::string yangi_kalit() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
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

std::expected<std::string, std::string> xabarga_javob(const Kopriq& k, std::string_view sahifa_uri,
                                                      std::string_view xabar) {
  static constexpr std::string_view kRad = "refused: the call did not come from the kelvor page";
  if (!ozimizniki(sahifa_uri)) return std::unexpected(std::string(kRad));
  const auto m = json::parse_strict(xabar);
  if (!m || !m->is_object()) return std::unexpected(std::string(kRad));
  const auto kalit = m->find("kalit");
  if (kalit == m->end() || !kalit->is_string() || kalit->get_ref<const std::string&>() != k.kalit) {
    return std::unexpected(std::string(kRad));
  }
  const auto nom = m->find("buyruq");
  if (nom == m->end() || !nom->is_string()) return std::unexpected(std::string(kRad));

  Chaqiruv call{nom->get<std::string>(), {}};
  if (auto args = m->find("args"); args != m->end()) {
    call.tana = *args;
  } else if (auto b = m->find("baytlar"); b != m->end() && b->is_array()) {
    std::string bytes;
    for (const auto& v : *b) {
      if (!v.is_number_unsigned() || v.get<unsigned>() > 255) {
        return std::unexpected(std::string(kRad));
      }
      bytes += static_cast<char>(v.get<unsigned>());
    }
    call.tana = std::move(bytes);
  }
  auto handled = buyruq_ishlovchi(call, *k.muloqotlar);
  if (!handled) {
    return json::write_compact(Json{{"xato", text::fill("Command {} not found", {call.nom})}});
  }
  if (!*handled) return json::write_compact(Json{{"xato", handled->error()}});
  return "{\"javob\":" + **handled + "}";
}

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto* k = static_cast<const Kopriq*>(g_object_get_data(G_OBJECT(data), "kelvor-kopriq"));
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(data));
  std::string text;
  if (jsc_value_is_string(message)) {
    char* s = jsc_value_to_string(message);
    text = s;
    g_free(s);
  }
  auto answer = xabarga_javob(*k, uri ? uri : "", text);
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    return TRUE;
  }
  // The JSON text itself: the page parses it, so records keep their key
  // order (a value built here would reach the page with its keys reordered).
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer->c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

void kopriqni_ula(WebKitUserContentManager* ucm, WebKitWebView* view, const Kopriq* k) {
  g_object_set_data(G_OBJECT(view), "kelvor-kopriq", const_cast<Kopriq*>(k));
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
