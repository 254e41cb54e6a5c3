/*
 * Turns the file commands' arguments into dialog descriptions, passes them to a Muloqotlar
 * implementation, and makes the returned paths into text. fayl_dialogi and papka_dialogi build the
 * descriptions. The to_json overloads write them out, with a missing filter or start folder as
 * null. The three command wrappers only call through and decode each returned path lossily.
 */
#include "core/muloqot.h"

#include "core/fs.h"
#include "core/text.h"

namespace kelvor {

void to_json(Json& j, const Filtr& f) {
  j = Json{{"nom", f.nom}, {"naqshlar", f.naqshlar}, {"kengaytma", f.kengaytma}};
}

void to_json(Json& j, const FaylDialogi& d) {
  j = Json{{"sarlavha", d.sarlavha}, {"filtr", d.filtr ? Json(*d.filtr) : Json(nullptr)}};
}

void to_json(Json& j, const PapkaDialogi& d) {
  j = Json{{"sarlavha", d.sarlavha},
           {"boshlangich", d.boshlangich ? Json(*d.boshlangich) : Json(nullptr)}};
}

FaylDialogi fayl_dialogi(const std::string& sarlavha, const std::string& filtr,
                         const std::vector<std::string>& kengaytmalar) {
  FaylDialogi d{sarlavha, std::nullopt};
  // With no extensions there is no filter at all, so a filter never has an empty pattern list.
  if (kengaytmalar.empty()) return d;
  Filtr f{filtr, {}, kengaytmalar.front()};
  // For example, {"apk", "xapk"} gives the patterns {"*.apk", "*.xapk"} and the default "apk".
  for (const auto& k : kengaytmalar) f.naqshlar.push_back("*." + k);
  d.filtr = std::move(f);
  return d;
}

PapkaDialogi papka_dialogi(const std::string& sarlavha, const std::string& boshlangich) {
  const std::string_view start = text::trim(boshlangich);
  PapkaDialogi d{sarlavha, std::nullopt};
  // A start folder that is blank after trimming, or that does not exist, is left out and written
  // as null.
  if (!start.empty() && fs::exists(start)) d.boshlangich = std::string(start);
  return d;
}

namespace {

std::optional<std::string> as_text(std::optional<std::string> p) {
  if (!p) return std::nullopt;
  return text::decode_lossy(*std::move(p));
}

}  // namespace

std::optional<std::string> fayl_tanla(Muloqotlar& m, const std::string& sarlavha,
                                      const std::string& filtr,
                                      const std::vector<std::string>& kengaytmalar) {
  return as_text(m.fayl_tanla(fayl_dialogi(sarlavha, filtr, kengaytmalar)));
}

std::vector<std::string> fayllar_tanla(Muloqotlar& m, const std::string& sarlavha,
                                       const std::string& filtr,
                                       const std::vector<std::string>& kengaytmalar) {
  std::vector<std::string> out = m.fayllar_tanla(fayl_dialogi(sarlavha, filtr, kengaytmalar));
  for (auto& p : out) p = text::decode_lossy(std::move(p));
  return out;
}

std::optional<std::string> papka_tanla(Muloqotlar& m, const std::string& sarlavha,
                                       const std::string& boshlangich) {
  return as_text(m.papka_tanla(papka_dialogi(sarlavha, boshlangich)));
}

}  // namespace kelvor
