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

std::expected<Xabar, Rad> xabarni_och(std::string_view kalit, std::string_view sahifa_uri,
                                      std::string_view xabar) {
  static constexpr std::string_view kRad = "refused: the call did not come from the kelvor page";
  Rad rad{std::nullopt, std::string(kRad)};
  if (!ozimizniki(sahifa_uri)) return std::unexpected(rad);
  // The key and the id are read before the body, so that a call of ours
  // whose body cannot be read is still answered.
  const size_t key_end = xabar.find('\n');
  if (key_end == std::string_view::npos || xabar.substr(0, key_end) != kalit) {
    return std::unexpected(rad);
  }
  const size_t id_end = xabar.find('\n', key_end + 1);
  if (id_end == std::string_view::npos || id_end == key_end + 1) return std::unexpected(rad);
  rad.id = std::string(xabar.substr(key_end + 1, id_end - key_end - 1));
  const auto m = json::parse_strict(xabar.substr(id_end + 1));
  if (!m) {
    rad.matn = "refused: the call's arguments cannot be read as JSON";
    return std::unexpected(rad);
  }
  const auto nom = m->find("buyruq");
  if (nom == m->end() || !nom->is_string()) {
    rad.matn = "refused: the call names no command";
    return std::unexpected(rad);
  }

  Xabar out{*rad.id, Chaqiruv{nom->get<std::string>(), {}}};
  if (auto args = m->find("args"); args != m->end()) {
    out.call.tana = *args;
  } else if (auto b = m->find("baytlar"); b != m->end()) {
    rad.matn = "refused: the call's bytes are not a list of numbers from 0 to 255";
    if (!b->is_array()) return std::unexpected(rad);
    std::string bytes;
    for (const auto& v : *b) {
      // The whole value is checked before it is narrowed to a byte.
      if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return std::unexpected(rad);
      bytes += static_cast<char>(v.get<std::uint64_t>());
    }
    out.call.tana = std::move(bytes);
  }
  return out;
}

namespace {

// Settles the page's promise id through the page's own function, which
// takes it only with the launch's key. The view's address already reads our
// page while a load of it has only been asked for, and the old document
// still runs, so the script that delivers the answer first asks its own
// document where it is (a location no page can redefine): the key is never
// handed to another document. The message reached us as a script value,
// read once in the handler; the answer crosses as plain strings in a
// GVariant, with no script value made for it in this process, where values
// made for replies were seen to corrupt the script engine's heap over long
// use.
void settle(WebKitWebView* view, const std::string& kalit, const std::string& id,
            const std::string& matn, bool rad) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !ozimizniki(uri)) return;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "kalit", "s", kalit.c_str());
  g_variant_dict_insert(&args, "id", "s", id.c_str());
  g_variant_dict_insert(&args, "matn", "s", matn.c_str());
  // A boolean is refused as an argument: the flag is a string too.
  g_variant_dict_insert(&args, "rad", "s", rad ? "1" : "");
  // The call does not take the floating reference: without our own, every
  // answer's text would be kept until the window closes.
  GVariant* dict = g_variant_ref_sink(g_variant_dict_end(&args));
  static const std::string kDeliver =
      "if (location.origin === " + json::write_compact(Json(std::string(kOrigin))) +
      ") window.kelvorJavob(kalit, id, matn, rad);";
  webkit_web_view_call_async_javascript_function(view, kDeliver.c_str(), -1, dict, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  g_variant_unref(dict);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  const auto* k = static_cast<const Kopriq*>(g_object_get_data(G_OBJECT(view), "kelvor-kopriq"));
  const char* uri = webkit_web_view_get_uri(view);
  std::string text;
  if (JSCValue* message = webkit_javascript_result_get_js_value(result);
      jsc_value_is_string(message)) {
    char* s = jsc_value_to_string(message);
    text = s;
    g_free(s);
  }
  auto opened = xabarni_och(k->kalit, uri ? uri : "", text);
  if (!opened) {
    if (opened.error().id) settle(view, k->kalit, *opened.error().id, opened.error().matn, true);
    return;
  }
  // The answer keeps the view, not anything of the message, until it is
  // delivered or dropped on the window's thread.
  std::shared_ptr<WebKitWebView> kept(WEBKIT_WEB_VIEW(g_object_ref(view)),
                                      [](WebKitWebView* v) { g_object_unref(v); });
  k->navbat->qosh(std::move(opened->call),
                  [kept, kalit = k->kalit, id = std::move(opened->id)](std::string answer) {
                    settle(kept.get(), kalit, id, answer, false);
                  });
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
  g_signal_connect(ucm, "script-message-received::kelvor", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler(ucm, "kelvor");
}

void hodisa_yubor(WebKitWebView* view, std::string_view nom, const Json& payload) {
  const std::string code = "window.dispatchEvent(new CustomEvent(" +
                           json::write_compact(Json("kelvor:" + std::string(nom))) +
                           ", {detail: " + json::write_compact(payload) + "}));";
  webkit_web_view_evaluate_javascript(view, code.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace kelvor::shell
