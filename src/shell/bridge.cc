#include "shell/bridge.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <variant>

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

std::string kopriq_skripti(std::string_view kalit,
                           const std::optional<std::string>& qayta_yuklandi) {
  std::string s(embedded_bridge_js());
  static constexpr std::string_view kJoy = "@KALIT@";
  s.replace(s.find(kJoy), kJoy.size(), kalit);
  // The quotes go with the mark: the value is JSON, a text or null.
  static constexpr std::string_view kSabab = "\"@SABAB@\"";
  s.replace(s.find(kSabab), kSabab.size(),
            qayta_yuklandi ? json::write_compact(Json(*qayta_yuklandi)) : "null");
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

std::optional<std::string> olindini_och(std::string_view kalit, std::string_view sahifa_uri,
                                        std::string_view xabar) {
  if (!ozimizniki(sahifa_uri)) return std::nullopt;
  const size_t key_end = xabar.find('\n');
  if (key_end == std::string_view::npos || xabar.substr(0, key_end) != kalit) return std::nullopt;
  const std::string_view id = xabar.substr(key_end + 1);
  if (id.empty() || id.find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

std::string oldingi_matni(std::string_view id, std::string_view buyruq, const Tana& tana,
                          const std::optional<std::string>& natija) {
  const Json* args = std::get_if<Json>(&tana);
  // The answer line is JSON already: it goes in as it is, so that a record
  // keeps its key order and a long list is not read again.
  return "{\"id\":" + json::write_compact(Json(std::string(id))) +
         ",\"buyruq\":" + json::write_compact(Json(std::string(buyruq))) +
         ",\"args\":" + json::write_compact(args ? *args : Json()) +
         (natija ? ",\"natija\":" + *natija : std::string(",\"ishlamoqda\":true")) + "}";
}

namespace {

constexpr const char* kKopriqKey = "kelvor-kopriq";
constexpr const char* kCallsKey = "kelvor-chaqiruvlar";

// One call the page made, from its message until its answer has been
// settled on the document that made it, or acknowledged by a later one.
struct Yozuv {
  std::string id;
  std::string buyruq;
  Tana tana;  // the body without its bytes: only the arguments go back
  uint64_t hujjat = 0;
  std::optional<std::string> natija;  // set once kept
};

// The calls of one view, on the window's thread only.
struct Chaqiruvlar {
  // The document shown: counts the loads that committed and the deaths of
  // the page's process.
  uint64_t hujjat = 0;
  uint64_t keyingi = 0;
  std::map<uint64_t, Yozuv> yozuvlar;  // in the order the calls came
};

std::shared_ptr<Chaqiruvlar> calls_of(WebKitWebView* view) {
  return *static_cast<std::shared_ptr<Chaqiruvlar>*>(g_object_get_data(G_OBJECT(view), kCallsKey));
}

// Runs code in the page with the arguments, all plain strings. The
// arguments cross as a GVariant, with no script value made for them in this
// process, where values made for replies were seen to corrupt the script
// engine's heap over long use; nothing of the outcome is read.
void in_page(WebKitWebView* view, const std::string& code,
             std::initializer_list<std::pair<const char*, const std::string*>> args) {
  GVariantDict dict_args;
  g_variant_dict_init(&dict_args, nullptr);
  for (const auto& [name, value] : args) {
    g_variant_dict_insert(&dict_args, name, "s", value->c_str());
  }
  // The call does not take the floating reference: without our own, every
  // answer's text would be kept until the window closes.
  GVariant* dict = g_variant_ref_sink(g_variant_dict_end(&dict_args));
  webkit_web_view_call_async_javascript_function(view, code.c_str(), -1, dict, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  g_variant_unref(dict);
}

// The view's address already reads our page while a load of it has only
// been asked for, and the old document still runs, so the script first asks
// its own document where it is (a location no page can redefine): the key is
// never handed to another document.
std::string only_in_ours(std::string_view call) {
  return "if (location.origin === " + json::write_compact(Json(std::string(kOrigin))) + ") " +
         std::string(call);
}

bool shows_ours(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && ozimizniki(uri);
}

// Settles the page's promise id through the page's own function, which
// takes it only with the launch's key.
void settle(WebKitWebView* view, const std::string& kalit, const std::string& id,
            const std::string& matn, bool rad) {
  if (!shows_ours(view)) return;
  // A boolean is refused as an argument: the flag is a string too.
  static const std::string kRad = "1", kNotRad;
  static const std::string kDeliver = only_in_ours("window.kelvorJavob(kalit, id, matn, rad);");
  in_page(view, kDeliver,
          {{"kalit", &kalit}, {"id", &id}, {"matn", &matn}, {"rad", rad ? &kRad : &kNotRad}});
}

// Hands a call of an earlier document to the page's own function for them,
// which takes it only with the launch's key.
void hand_over(WebKitWebView* view, const std::string& kalit, const Yozuv& y) {
  if (!shows_ours(view)) return;
  static const std::string kDeliver = only_in_ours("window.kelvorOldingi(kalit, matn);");
  const std::string matn = oldingi_matni(y.id, y.buyruq, y.tana, y.natija);
  in_page(view, kDeliver, {{"kalit", &kalit}, {"matn", &matn}});
}

// The answer of call seq: settled on its document while that is still the
// one shown, kept otherwise, and handed at once to our page if it shows.
void answered(WebKitWebView* view, const std::string& kalit, Chaqiruvlar& c, uint64_t seq,
              std::string answer) {
  const auto it = c.yozuvlar.find(seq);
  if (it == c.yozuvlar.end()) return;
  Yozuv& y = it->second;
  if (y.hujjat == c.hujjat && shows_ours(view)) {
    settle(view, kalit, y.id, answer, false);
    c.yozuvlar.erase(it);
    return;
  }
  y.natija = std::move(answer);
  hand_over(view, kalit, y);
}

const Kopriq* kopriq_of(WebKitWebView* view) {
  return static_cast<const Kopriq*>(g_object_get_data(G_OBJECT(view), kKopriqKey));
}

// A message of the page, read once in its handler: the view's address and
// the message's text (empty for a value that is not one).
struct Kelgan {
  std::string uri, text;
};

Kelgan read_message(WebKitWebView* view, WebKitJavascriptResult* result) {
  const char* uri = webkit_web_view_get_uri(view);
  Kelgan out{uri ? uri : "", {}};
  if (JSCValue* message = webkit_javascript_result_get_js_value(result);
      jsc_value_is_string(message)) {
    char* s = jsc_value_to_string(message);
    out.text = s;
    g_free(s);
  }
  return out;
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  const Kopriq* k = kopriq_of(view);
  const Kelgan m = read_message(view, result);
  auto opened = xabarni_och(k->kalit, m.uri, m.text);
  if (!opened) {
    if (opened.error().id) settle(view, k->kalit, *opened.error().id, opened.error().matn, true);
    return;
  }
  const std::shared_ptr<Chaqiruvlar> calls = calls_of(view);
  const uint64_t seq = calls->keyingi++;
  Yozuv y{opened->id, opened->call.nom, {}, calls->hujjat, std::nullopt};
  if (const Json* args = std::get_if<Json>(&opened->call.tana)) y.tana = *args;
  calls->yozuvlar.emplace(seq, std::move(y));
  // The answer keeps the view, not anything of the message, until it is
  // delivered or dropped on the window's thread.
  std::shared_ptr<WebKitWebView> kept(WEBKIT_WEB_VIEW(g_object_ref(view)),
                                      [](WebKitWebView* v) { g_object_unref(v); });
  k->navbat->qosh(std::move(opened->call),
                  [kept, calls, seq, kalit = k->kalit](std::string answer) {
                    answered(kept.get(), kalit, *calls, seq, std::move(answer));
                  });
}

// Our page has taken the answer of an earlier call: it is dropped.
void on_taken(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  const Kelgan m = read_message(view, result);
  const auto id = olindini_och(kopriq_of(view)->kalit, m.uri, m.text);
  if (!id) return;
  const std::shared_ptr<Chaqiruvlar> calls = calls_of(view);
  std::erase_if(calls->yozuvlar,
                [&](const auto& e) { return e.second.natija && e.second.id == *id; });
}

// A new document, or none: every call made so far belongs to one that has
// gone. Each load of our page that finishes is handed those calls.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  const std::shared_ptr<Chaqiruvlar> calls = calls_of(view);
  if (event == WEBKIT_LOAD_COMMITTED) ++calls->hujjat;
  if (event != WEBKIT_LOAD_FINISHED || !shows_ours(view)) return;
  const Kopriq* k = kopriq_of(view);
  for (const auto& [seq, y] : calls->yozuvlar) {
    if (y.natija || y.hujjat != calls->hujjat) hand_over(view, k->kalit, y);
  }
}

void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  ++calls_of(view)->hujjat;
}

void add_script(WebKitUserContentManager* ucm, const std::string& source) {
  const char* allow[] = {"kelvor://app/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

}  // namespace

void kopriqni_ula(WebKitUserContentManager* ucm, WebKitWebView* view, const Kopriq* k) {
  g_object_set_data(G_OBJECT(view), kKopriqKey, const_cast<Kopriq*>(k));
  g_object_set_data_full(G_OBJECT(view), kCallsKey,
                         new std::shared_ptr<Chaqiruvlar>(std::make_shared<Chaqiruvlar>()),
                         [](gpointer p) { delete static_cast<std::shared_ptr<Chaqiruvlar>*>(p); });
  add_script(ucm, kopriq_skripti(k->kalit));
  g_signal_connect(ucm, "script-message-received::kelvor", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler(ucm, "kelvor");
  g_signal_connect(ucm, "script-message-received::kelvorOlindi", G_CALLBACK(on_taken), view);
  webkit_user_content_manager_register_script_message_handler(ucm, "kelvorOlindi");
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_page_process_ended), nullptr);
}

size_t chaqiruvlar_soni(WebKitWebView* view) { return calls_of(view)->yozuvlar.size(); }

void kopriq_skriptini_qoy(WebKitWebView* view, const std::optional<std::string>& qayta_yuklandi) {
  const Kopriq* k = kopriq_of(view);
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_remove_all_scripts(ucm);
  add_script(ucm, kopriq_skripti(k->kalit, qayta_yuklandi));
}

void hodisa_yubor(WebKitWebView* view, std::string_view nom, const Json& payload) {
  const std::string code = "window.dispatchEvent(new CustomEvent(" +
                           json::write_compact(Json("kelvor:" + std::string(nom))) +
                           ", {detail: " + json::write_compact(payload) + "}));";
  webkit_web_view_evaluate_javascript(view, code.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace kelvor::shell
