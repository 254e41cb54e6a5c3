/*
 * Dispatches named command calls. buyruq_ishlovchi scans the constant table for an exact name
 * match and builds an Args over the call's body. It hands that Args to the row's function, which
 * decodes its arguments in order and calls into the core modules. One javob overload turns each
 * row's result into Json or passes its error text on, and the dispatcher writes the Json
 * compactly. javob_qatori wraps the outcome as {"javob":...} or {"xato":...} and catches
 * exceptions, so a throwing call still yields one error line.
 */
#include "core/buyruq.h"

#include <exception>

#include "core/apk.h"
#include "core/dastur.h"
#include "core/ekran.h"
#include "core/emulator.h"
#include "core/fayl.h"
#include "core/muloqot.h"
#include "core/paket.h"
#include "core/qurilma.h"
#include "core/sozlama.h"
#include "core/text.h"
#include "core/vosita.h"
#include "core/zaxira.h"

namespace kelvor {

// For example, key "serial", command "uzish" and reason R give "invalid args `serial` for command
// `uzish`: R".
std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return text::fill("invalid args `{}` for command `{}`: {}", {key, command_, reason});
}

// A bytes body is refused outright. No body, a non-object JSON body or an absent key all give the
// missing-key text. The pointer returned points into the call's body and is valid only while that
// body lives.
std::expected<const Json*, std::string> Args::value(std::string_view key) const {
  if (std::holds_alternative<std::string>(body_)) {
    return std::unexpected(invalid(
        key,
        text::fill("command {} expected a value for key {} but the IPC call used a bytes payload",
                   {command_, key})));
  }
  if (const Json* body = std::get_if<Json>(&body_); body != nullptr && body->is_object()) {
    if (auto it = body->find(key); it != body->end()) return &*it;
  }
  return std::unexpected(
      invalid(key, text::fill("command {} missing required key {}", {command_, key})));
}

// Only a JSON string passes; a number or null gives json::invalid_type's text, framed with the
// key.
std::expected<std::string, std::string> Args::text(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) {
    return std::unexpected(invalid(key, json::invalid_type(**v, "a string")));
  }
  return (*v)->get<std::string>();
}

// Only a real JSON boolean passes; the string "true" or the number 1 is refused.
std::expected<bool, std::string> Args::boolean(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) {
    return std::unexpected(invalid(key, json::invalid_type(**v, "a boolean")));
  }
  return (*v)->get<bool>();
}

// An empty array gives an empty list. The first item that is not a string fails the whole key, so
// ["a",1] is an error, not ["a"].
std::expected<std::vector<std::string>, std::string> Args::texts(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) {
    return std::unexpected(invalid(key, json::invalid_type(**v, "a sequence")));
  }
  std::vector<std::string> out;
  out.reserve((*v)->size());
  for (const auto& item : **v) {
    if (!item.is_string()) {
      return std::unexpected(invalid(key, json::invalid_type(item, "a string")));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

namespace {

using Natija = std::expected<Json, std::string>;

// Partial ordering prefers this overload and the optional one below over the plain template. An
// expected's error therefore stays an error instead of being converted into Json.
template <class T>
Natija javob(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return Json(*std::move(r));
}

// Any other result goes through Json's own conversion, such as the to_json written for ApkNatija.
template <class T>
Natija javob(T value) {
  return Json(std::move(value));
}

// Nothing (a cancelled dialog) answers null.
template <class T>
Natija javob(std::optional<T> value) {
  if (!value) return Json(nullptr);
  return Json(*std::move(value));
}

// Binds the decoded argument or returns its framed error from the row.
#define KELVOR_ARG(var, expr)                                \
  auto var##_arg = (expr);                                   \
  if (!var##_arg) return std::unexpected(var##_arg.error()); \
  auto& var = *var##_arg

// Each row's lambda has no captures, so it converts to this function pointer, which lets the table
// be constexpr.
struct Qator {
  std::string_view nom;
  Natija (*ishla)(const Args&);
};

// The one table. Arguments are decoded in the order each row reads them.
constexpr Qator kJadval[] = {
    // Settings, tools and program status.
    {"adb_holati", [](const Args&) { return javob(adb_holati()); }},
    {"adb_yolini_belgila",
     [](const Args& a) -> Natija {
       KELVOR_ARG(yol, a.text("yol"));
       return javob(adb_yolini_belgila(yol));
     }},
    {"scrcpy_holati", [](const Args&) { return javob(scrcpy_holati()); }},
    {"scrcpy_yolini_belgila",
     [](const Args& a) -> Natija {
       KELVOR_ARG(yol, a.text("yol"));
       return javob(scrcpy_yolini_belgila(yol));
     }},
    {"emulator_holati", [](const Args&) { return javob(emulator_holati()); }},
    {"emulator_yolini_belgila",
     [](const Args& a) -> Natija {
       KELVOR_ARG(yol, a.text("yol"));
       return javob(emulator_yolini_belgila(yol));
     }},
    {"zaxira_ildizini_oq", [](const Args&) { return javob(zaxira_ildizini_oq()); }},
    {"dastur_holati", [](const Args&) { return javob(dastur_holati()); }},

    // Devices: list, pairing, information, packages.
    {"qurilmalar", [](const Args&) { return javob(qurilmalar()); }},
    {"juftlash",
     [](const Args& a) -> Natija {
       // kod is read only after manzil decodes, so when both keys are missing only manzil's error
       // is reported.
       KELVOR_ARG(manzil, a.text("manzil"));
       KELVOR_ARG(kod, a.text("kod"));
       return javob(juftlash(manzil, kod));
     }},
    {"ulanish",
     [](const Args& a) -> Natija {
       KELVOR_ARG(manzil, a.text("manzil"));
       return javob(ulanish(manzil));
     }},
    {"uzish",
     [](const Args& a) -> Natija {
       KELVOR_ARG(serial, a.text("serial"));
       return javob(uzish(serial));
     }},
    {"malumot",
     [](const Args& a) -> Natija {
       KELVOR_ARG(serial, a.text("serial"));
       return javob(malumot(serial));
     }},
    {"paketlar",
     [](const Args& a) -> Natija {
       KELVOR_ARG(serial, a.text("serial"));
       KELVOR_ARG(tur, a.text("tur"));
       return javob(paketlar(serial, tur));
     }},
    {"paket_ochir",
     [](const Args& a) -> Natija {
       KELVOR_ARG(serial, a.text("serial"));
       KELVOR_ARG(paket, a.text("paket"));
       // zavodniki must be a JSON boolean; a string or a number fails the call before paket_ochir
       // runs.
       KELVOR_ARG(zavodniki, a.boolean("zavodniki"));
       return javob(paket_ochir(serial, paket, zavodniki));
     }},
    {"paket_tikla",
     [](const Args& a) -> Natija {
       KELVOR_ARG(serial, a.text("serial"));
       KELVOR_ARG(paket, a.text("paket"));
       return javob(paket_tikla(serial, paket));
     }},

    // Devices: installation, backup, screen, emulator images.
    {"apk_ornat",
     [](const Args& a) -> Natija {
       KELVOR_ARG(serial, a.text("serial"));
       KELVOR_ARG(yol, a.text("yol"));
       return javob(apk_ornat(serial, yol));
     }},
    {"apklar_ornat",
     [](const Args& a) -> Natija {
       KELVOR_ARG(serial, a.text("serial"));
       KELVOR_ARG(yollar, a.texts("yollar"));
       return javob(apklar_ornat(serial, yollar));
     }},
    {"zaxira",
     [](const Args& a) -> Natija {
       // The raw value goes to zaxira_sorovini_oqi, and that decoder's reason is framed under key
       // "sorov".
       KELVOR_ARG(qiymat, a.value("sorov"));
       auto sorov = zaxira_sorovini_oqi(*qiymat);
       if (!sorov) return std::unexpected(a.invalid("sorov", sorov.error()));
       return javob(zaxira(*sorov));
     }},
    {"ekran_surati",
     [](const Args& a) -> Natija {
       KELVOR_ARG(serial, a.text("serial"));
       KELVOR_ARG(papka, a.text("papka"));
       return javob(ekran_surati(serial, papka));
     }},
    {"scrcpy_ishga_tushir",
     [](const Args& a) -> Natija {
       KELVOR_ARG(serial, a.text("serial"));
       // This key is spelled "faqatKorish" in camel case, unlike the other keys in the table.
       KELVOR_ARG(faqat_korish, a.boolean("faqatKorish"));
       return javob(scrcpy_ishga_tushir(serial, faqat_korish));
     }},
    {"avd_royxati", [](const Args&) { return javob(avd_royxati()); }},
    {"emulator_ishga_tushir",
     [](const Args& a) -> Natija {
       KELVOR_ARG(avd, a.text("avd"));
       KELVOR_ARG(tozalash, a.boolean("tozalash"));
       return javob(emulator_ishga_tushir(avd, tozalash));
     }},

    // Dialogs, opening a folder, saving a text.
    {"fayl_tanla",
     [](const Args& a) -> Natija {
       KELVOR_ARG(sarlavha, a.text("sarlavha"));
       KELVOR_ARG(filtr, a.text("filtr"));
       KELVOR_ARG(kengaytmalar, a.texts("kengaytmalar"));
       // The dialogs object reaches the row only through Args, from the reference the dispatcher
       // received.
       return javob(fayl_tanla(a.dialogs(), sarlavha, filtr, kengaytmalar));
     }},
    {"fayllar_tanla",
     [](const Args& a) -> Natija {
       KELVOR_ARG(sarlavha, a.text("sarlavha"));
       KELVOR_ARG(filtr, a.text("filtr"));
       KELVOR_ARG(kengaytmalar, a.texts("kengaytmalar"));
       return javob(fayllar_tanla(a.dialogs(), sarlavha, filtr, kengaytmalar));
     }},
    {"papka_tanla",
     [](const Args& a) -> Natija {
       KELVOR_ARG(sarlavha, a.text("sarlavha"));
       KELVOR_ARG(boshlangich, a.text("boshlangich"));
       return javob(papka_tanla(a.dialogs(), sarlavha, boshlangich));
     }},
    {"tasdiqla",
     [](const Args& a) -> Natija {
       KELVOR_ARG(sarlavha, a.text("sarlavha"));
       KELVOR_ARG(matn, a.text("matn"));
       return javob(a.dialogs().tasdiqla(sarlavha, matn));
     }},
    {"papkani_och",
     [](const Args& a) -> Natija {
       KELVOR_ARG(yol, a.text("yol"));
       // The success value of papkani_och is dropped: success answers JSON null, and a failure
       // passes its text on unchanged.
       if (auto r = papkani_och(yol); !r) return std::unexpected(r.error());
       return Json(nullptr);
     }},
    {"matnni_saqla",
     [](const Args& a) -> Natija {
       KELVOR_ARG(papka, a.text("papka"));
       KELVOR_ARG(fayl, a.text("fayl"));
       KELVOR_ARG(matn, a.text("matn"));
       return javob(matnni_saqla(papka, fayl, matn));
     }},
};

#undef KELVOR_ARG

}  // namespace

std::optional<std::expected<std::string, std::string>> buyruq_ishlovchi(const Chaqiruv& call,
                                                                        Muloqotlar& dialogs) {
  // A linear scan in table order: the first row whose name equals call.nom runs, so a later row
  // with the same name would never run.
  for (const auto& row : kJadval) {
    if (row.nom != call.nom) continue;
    // call.tana is an lvalue, so the deleted rvalue constructor is not chosen, and the body Args
    // refers to lives through the whole row.
    Natija r = row.ishla(Args(row.nom, call.tana, dialogs));
    if (!r) return std::unexpected(std::move(r).error());
    return json::write_compact(*r);
  }
  // nullopt means no row matched, which is kept apart from a row that ran and failed.
  return std::nullopt;
}

std::string javob_qatori(const Chaqiruv& call, Muloqotlar& dialogs) {
  // One call that throws (memory, a library's own exception) fails alone:
  // the channel answers it and goes on with the next.
  try {
    auto handled = buyruq_ishlovchi(call, dialogs);
    // For example, name "foo" gives {"xato":"Command foo not found"}.
    if (!handled) return xato_qatori(text::fill("Command {} not found", {call.nom}));
    if (!*handled) return xato_qatori(handled->error());
    // The answer is already compact JSON, so joining strings is enough; an answer of true gives
    // {"javob":true}.
    return "{\"javob\":" + **handled + "}";
  } catch (const std::exception& e) {
    // The exception's own text is kept after the command name.
    return xato_qatori(text::fill("command {} failed: {}", {call.nom, e.what()}));
  } catch (...) {
    return xato_qatori(text::fill("command {} failed", {call.nom}));
  }
}

// The JSON writer builds the line, so quotes and newlines in the text come out escaped.
std::string xato_qatori(std::string_view xato) { return json::write_compact(Json{{"xato", xato}}); }

// The names come from the same table the dispatcher scans, so this list and the names that
// dispatch accepts cannot differ.
std::vector<std::string_view> buyruq_nomlari() {
  std::vector<std::string_view> out;
  for (const auto& row : kJadval) out.push_back(row.nom);
  return out;
}

}  // namespace kelvor
