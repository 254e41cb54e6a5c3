#include "core/zaxira.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "core/adb.h"
#include "core/fs.h"
#include "core/path.h"
#include "core/sozlama.h"
#include "core/text.h"

namespace kelvor {

namespace {

constexpr std::string_view kStruct = "struct ZaxiraSorov";

// Each capture's file and its adb words, separated by single blanks.
struct Olish {
  std::string_view fayl;
  std::string_view buyruq;
};

constexpr std::array<Olish, 9> kOlishlar = {{
    {"getprop.txt", "shell getprop"},
    {"paketlar.txt", "shell pm list packages"},
    {"paketlar-user.txt", "shell pm list packages -3"},
    {"paketlar-tizim.txt", "shell pm list packages -s"},
    {"paketlar-yashirin.txt", "shell pm list packages -d"},
    {"sozlama-system.txt", "shell settings list system"},
    {"sozlama-secure.txt", "shell settings list secure"},
    {"sozlama-global.txt", "shell settings list global"},
    {"jurnal-oldin.txt", "logcat -d"},
}};

std::vector<std::string> sozlar(std::string_view buyruq) {
  std::vector<std::string> out;
  for (size_t boshi = 0;;) {
    const size_t oraliq = buyruq.find(' ', boshi);
    out.emplace_back(buyruq.substr(boshi, oraliq - boshi));
    if (oraliq == std::string_view::npos) return out;
    boshi = oraliq + 1;
  }
}

// Appends a name to a list joined by ", ".
void qosh(std::string& royxat, std::string_view nom) {
  if (!royxat.empty()) royxat += ", ";
  royxat += nom;
}

// The files that could not be written, grouped by the reason, in the order
// in which each reason first came.
struct Yozilmagan {
  std::string sabab;
  std::string fayllar;
};

std::string xabar(size_t fayllar_soni, const std::string& boshlar,
                  const std::vector<Yozilmagan>& yozilmaganlar) {
  if (yozilmaganlar.empty()) {
    return boshlar.empty()
               ? text::fill("Zaxira to'liq: {} fayl, hammasi bo'sh emas.",
                            {std::to_string(fayllar_soni)})
               : text::fill(
                     "🔴 ZAXIRA TO'LIQ EMAS. Bo'sh chiqqan fayl(lar): {}. Bo'sh fayl zaxira "
                     "emas — sabab aniqlanmaguncha DAVOM ETMANG.",
                     {boshlar});
  }
  std::string guruhlar;
  for (const Yozilmagan& y : yozilmaganlar) {
    if (!guruhlar.empty()) guruhlar += "; ";
    guruhlar += text::fill("{} ({})", {y.fayllar, y.sabab});
  }
  std::string out = text::fill("🔴 ZAXIRA TO'LIQ EMAS. Yozilmagan fayl(lar): {}.", {guruhlar});
  if (!boshlar.empty()) out += text::fill(" Bo'sh chiqqan fayl(lar): {}.", {boshlar});
  return out + " Yozilmagan yoki bo'sh fayl zaxira emas — sabab aniqlanmaguncha DAVOM ETMANG.";
}

std::expected<std::string, std::string> matn(const Json& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::expected<ZaxiraSorov, std::string> obyektdan(const Json& v) {
  std::optional<std::string> maydonlar[3];
  constexpr std::string_view kNomlar[3] = {"serial", "ildiz", "nom"};
  // Values are checked in the order the keys stand; a missing field is told
  // only after every present one has passed.
  for (const auto& [kalit, qiymat] : v.items()) {
    for (size_t i = 0; i < 3; ++i) {
      if (kalit != kNomlar[i]) continue;
      auto m = matn(qiymat);
      if (!m) return std::unexpected(m.error());
      maydonlar[i] = *std::move(m);
    }
  }
  for (size_t i = 0; i < 3; ++i) {
    if (!maydonlar[i]) return std::unexpected(text::fill("missing field `{}`", {kNomlar[i]}));
  }
  return ZaxiraSorov{*std::move(maydonlar[0]), *std::move(maydonlar[1]), *std::move(maydonlar[2])};
}

std::expected<ZaxiraSorov, std::string> royxatdan(const Json& v) {
  std::string maydonlar[3];
  for (size_t i = 0; i < 3; ++i) {
    if (i >= v.size()) {
      return std::unexpected(text::fill("invalid length {}, expected {} with 3 elements",
                                        {std::to_string(v.size()), kStruct}));
    }
    auto m = matn(v[i]);
    if (!m) return std::unexpected(m.error());
    maydonlar[i] = *std::move(m);
  }
  if (v.size() > 3) {
    return std::unexpected(text::fill("invalid length {}, expected fewer elements in array",
                                      {std::to_string(v.size())}));
  }
  return ZaxiraSorov{std::move(maydonlar[0]), std::move(maydonlar[1]), std::move(maydonlar[2])};
}

}  // namespace

std::expected<ZaxiraSorov, std::string> zaxira_sorovini_oqi(const Json& v) {
  if (v.is_object()) return obyektdan(v);
  if (v.is_array()) return royxatdan(v);
  return std::unexpected(json::invalid_type(v, kStruct));
}

void to_json(Json& j, const ZaxiraFayl& f) {
  j = Json{{"nom", f.nom}, {"bayt", f.bayt}, {"ok", f.ok}};
}

void to_json(Json& j, const ZaxiraNatija& n) {
  j = Json{
      {"papka", n.papka}, {"fayllar", n.fayllar}, {"hammasi_ok", n.hammasi_ok}, {"xabar", n.xabar}};
}

std::expected<ZaxiraNatija, std::string> zaxira(const ZaxiraSorov& sorov) {
  const std::string nom(text::trim(sorov.nom));
  if (nom.empty()) {
    return std::unexpected(
        "Zaxira papkasi uchun nom kerak (masalan: byd-song-2026-08-05-01A123BB).");
  }
  const std::string ildiz(text::trim(sorov.ildiz));
  if (!fs::exists(ildiz))
    return std::unexpected(text::fill("Zaxira ildizi topilmadi: {}", {ildiz}));
  const std::string papka = path::join(ildiz, nom);
  if (auto r = fs::create_folders(papka); !r) {
    return std::unexpected(text::fill("Papka yaratilmadi ({}): {}", {papka, r.error()}));
  }

  // Remembered before any capture, so even a backup that fails throughout
  // leaves the root for the next start. A failed write must not stop it.
  Sozlama s = sozlama_oqi();
  s.zaxira_ildizi = ildiz;
  (void)sozlama_yoz(s);

  ZaxiraNatija natija{papka, {}, true, {}};
  std::string boshlar;
  std::vector<Yozilmagan> yozilmaganlar;
  for (const Olish& olish : kOlishlar) {
    const std::string fayl = path::join(papka, olish.fayl);
    std::expected<void, std::string> yozildi;
    {
      // Only one capture is held at a time: a device log can be large.
      auto r = qurilmada_bajar(sorov.serial, sozlar(olish.buyruq));
      yozildi = fs::write_file(fayl, r ? std::string_view(*r) : std::string_view());
    }
    // A file that was not written whole is not in the backup, whatever size
    // is left on the disk.
    const std::uint64_t bayt = fs::file_size(fayl).value_or(0);
    natija.fayllar.push_back({std::string(olish.fayl), bayt, yozildi && bayt > 0});
    if (natija.fayllar.back().ok) continue;
    natija.hammasi_ok = false;
    if (yozildi) {
      qosh(boshlar, olish.fayl);
      continue;
    }
    auto guruh = std::ranges::find(yozilmaganlar, yozildi.error(), &Yozilmagan::sabab);
    if (guruh == yozilmaganlar.end()) guruh = yozilmaganlar.insert(guruh, {yozildi.error(), {}});
    qosh(guruh->fayllar, olish.fayl);
  }
  natija.xabar = xabar(natija.fayllar.size(), boshlar, yozilmaganlar);
  return natija;
}

}  // namespace kelvor
