#include "core/zaxira.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "core/adb.h"
#include "core/fs.h"
#include "core/paket.h"
#include "core/path.h"
#include "core/sozlama.h"
#include "core/text.h"

namespace kelvor {

namespace {

constexpr std::string_view kStruct = "struct ZaxiraSorov";

// How a capture is judged: a package list as `paketlar` judges one, the
// hidden packages by the three lists they are made from, any other by the
// device's error words.
enum class Tur { matn, paketlar, yashirin };

// Each capture's file and its adb words, separated by single blanks.
struct Olish {
  std::string_view fayl;
  std::string_view buyruq;
  Tur tur = Tur::matn;
};

// The hidden packages are those listed with -u but not by the plain list
// (whose answer, kOlishlar[kOrnatilgan], is reused), and the disabled ones.
constexpr std::string_view kHammasi = "shell pm list packages -u";
constexpr std::string_view kOchirilgan = "shell pm list packages -d";
constexpr size_t kOrnatilgan = 1;

constexpr std::array<Olish, 9> kOlishlar = {{
    {"getprop.txt", "shell getprop"},
    {"paketlar.txt", "shell pm list packages", Tur::paketlar},
    {"paketlar-user.txt", "shell pm list packages -3", Tur::paketlar},
    {"paketlar-tizim.txt", "shell pm list packages -s", Tur::paketlar},
    {"paketlar-yashirin.txt", "", Tur::yashirin},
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

bool nom_harfi(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// Drops the names a shell or a tool puts before its complaint: "logcat: ",
// "/system/bin/sh: getprop: ", dash's "sh: 1: settings: ". A log line
// ("E/Tag(123): …", "12-15 19:58:01.123 …"), a property ("[k]: [v]") or a
// setting ("k=v") does not start with one.
std::string_view nomlarsiz(std::string_view s) {
  while (true) {
    size_t i = 0;
    if (s.starts_with('/')) i = s.find_last_of('/', s.find(": ")) + 1;
    const size_t boshi = i;
    while (i < s.size() && nom_harfi(s[i])) ++i;
    if (i == boshi || s.substr(i, 2) != ": ") return s;
    s.remove_prefix(i + 2);
  }
}

// Whether s starts with the lower-case ASCII word, in either case.
bool boshi_kichik(std::string_view s, std::string_view bosh) {
  if (s.size() < bosh.size()) return false;
  for (size_t i = 0; i < bosh.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != bosh[i]) return false;
  }
  return true;
}

// One line of a shell's or a tool's own failure, as Android's shell, logcat,
// pm, cmd and settings print them: "/system/bin/sh: settings: not found",
// "…: can't execute: Permission denied", "logcat: Unable to open log device
// '/dev/log/main': Permission denied", "Error: Could not access the Package
// Manager.  Is the system running?", "Invalid command: list".
bool xato_qatori(std::string_view s) {
  if (s.starts_with("Invalid command: ") || s.starts_with("Unknown command: ")) return true;
  const std::string_view gap = nomlarsiz(s);
  if (gap.starts_with("Error: ") || gap.starts_with("Unable to open ")) return true;
  return gap.size() < s.size() && (s.ends_with("not found") || s.ends_with("Permission denied"));
}

// Whether the whole answer is the device's error rather than data: every
// line is a failure's line, up to a usage text (the tool's "usage:" and all
// that follows it). Real data starts with a line of its own kind, so an error
// line inside it does not count. Without the shell protocol such an answer
// comes with status 0, its error output in the same stream.
bool xato_javobmi(std::string_view out) {
  bool bor = false;
  while (!out.empty()) {
    const size_t oxiri = out.find('\n');
    const std::string_view qator = text::trim(out.substr(0, oxiri));
    out.remove_prefix(oxiri == std::string_view::npos ? out.size() : oxiri + 1);
    if (qator.empty()) continue;
    if (boshi_kichik(qator, "usage:")) return true;
    if (!xato_qatori(qator)) return false;
    bor = true;
  }
  return bor;
}

// A package list of words but no package line is the package manager's (or
// the shell's) error, as `paketlar` judges one.
bool paket_xatosimi(std::string_view out) {
  return paketlar_oqi(out, {}).empty() && !text::trim(out).empty();
}

// A capture's file as the device answered it; `xato` when the answer is an
// error, which the file keeps for the technician to read.
struct Olingan {
  std::string matn;
  bool xato = false;
};

Olingan olingan(std::expected<std::string, std::string> r, Tur tur) {
  if (!r) return {};
  const bool xato = tur == Tur::paketlar ? paket_xatosimi(*r) : xato_javobmi(*r);
  return {*std::move(r), xato};
}

// The hidden packages, one "package:<name>" line each in name order. Where a
// list failed with words, those words (of each list that did, in the order
// they ran, an answer the same as one before once); where adb itself failed,
// nothing.
Olingan yashirinlar(const std::expected<std::string, std::string>& ornatilgan,
                    const std::string& serial) {
  const auto hammasi = qurilmada_bajar(serial, sozlar(kHammasi));
  const auto ochirilgan = qurilmada_bajar(serial, sozlar(kOchirilgan));
  const std::expected<std::string, std::string>* royxatlar[] = {&ornatilgan, &hammasi, &ochirilgan};
  Olingan out;
  bool yetmadi = false;
  for (size_t i = 0; i < std::size(royxatlar); ++i) {
    const auto& r = *royxatlar[i];
    if (!r) {
      yetmadi = true;
      continue;
    }
    if (!paket_xatosimi(*r)) continue;
    out.xato = true;
    const bool takror = std::any_of(royxatlar, royxatlar + i,
                                    [&](const auto* oldin) { return *oldin && **oldin == *r; });
    if (!takror) out.matn += *r;
  }
  if (out.xato) return out;
  if (yetmadi) return {};
  for (const PaketQatori& p :
       yashirinlarni_ajrat(paketlar_oqi(*hammasi, {}), paketlar_oqi(*ornatilgan, {}),
                           paketlar_oqi(*ochirilgan, {}))) {
    out.matn += text::fill("package:{}\n", {p.nom});
  }
  return out;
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

std::string xabar(size_t fayllar_soni, const std::string& xatolar, const std::string& boshlar,
                  const std::vector<Yozilmagan>& yozilmaganlar) {
  if (yozilmaganlar.empty() && xatolar.empty()) {
    return boshlar.empty()
               ? text::fill("Zaxira to'liq: {} fayl, hammasi bo'sh emas.",
                            {std::to_string(fayllar_soni)})
               : text::fill(
                     "🔴 ZAXIRA TO'LIQ EMAS. Bo'sh chiqqan fayl(lar): {}. Bo'sh fayl zaxira "
                     "emas — sabab aniqlanmaguncha DAVOM ETMANG.",
                     {boshlar});
  }
  std::string out = "🔴 ZAXIRA TO'LIQ EMAS.";
  // The tail names each group above; a file not written is not on the disk
  // whole, so it counts among the empty ones there.
  std::vector<std::string_view> turlar;
  if (!yozilmaganlar.empty()) {
    std::string guruhlar;
    for (const Yozilmagan& y : yozilmaganlar) {
      if (!guruhlar.empty()) guruhlar += "; ";
      guruhlar += text::fill("{} ({})", {y.fayllar, y.sabab});
    }
    out += text::fill(" Yozilmagan fayl(lar): {}.", {guruhlar});
    turlar.push_back("yozilmagan");
  }
  if (!xatolar.empty()) {
    out += text::fill(" Xato qaytargan fayl(lar): {}.", {xatolar});
    turlar.push_back("xato qaytargan");
  }
  if (!boshlar.empty()) out += text::fill(" Bo'sh chiqqan fayl(lar): {}.", {boshlar});
  if (!boshlar.empty() || !yozilmaganlar.empty()) turlar.push_back("bo'sh");
  std::string dum;
  for (size_t i = 0; i < turlar.size(); ++i) {
    if (i > 0) dum += i + 1 == turlar.size() ? " yoki " : ", ";
    dum += turlar[i];
  }
  dum[0] = static_cast<char>(dum[0] - 'a' + 'A');
  return out + text::fill(" {} fayl zaxira emas — sabab aniqlanmaguncha DAVOM ETMANG.", {dum});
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
  std::string xatolar, boshlar;
  std::vector<Yozilmagan> yozilmaganlar;
  // The plain list, kept for the hidden packages: a package list is small.
  std::expected<std::string, std::string> ornatilgan;
  for (size_t i = 0; i < kOlishlar.size(); ++i) {
    const Olish& olish = kOlishlar[i];
    const std::string fayl = path::join(papka, olish.fayl);
    std::expected<void, std::string> yozildi;
    bool xato = false;
    {
      // Only one capture is held at a time: a device log can be large.
      Olingan o;
      if (olish.tur == Tur::yashirin) {
        o = yashirinlar(ornatilgan, sorov.serial);
      } else {
        auto r = qurilmada_bajar(sorov.serial, sozlar(olish.buyruq));
        if (i == kOrnatilgan) ornatilgan = r;
        o = olingan(std::move(r), olish.tur);
      }
      xato = o.xato;
      yozildi = fs::write_file(fayl, o.matn);
    }
    // A file that was not written whole is not in the backup, whatever size
    // is left on the disk.
    const std::uint64_t bayt = fs::file_size(fayl).value_or(0);
    natija.fayllar.push_back({std::string(olish.fayl), bayt, yozildi && bayt > 0 && !xato});
    if (natija.fayllar.back().ok) continue;
    natija.hammasi_ok = false;
    if (yozildi) {
      qosh(xato ? xatolar : boshlar, olish.fayl);
      continue;
    }
    auto guruh = std::ranges::find(yozilmaganlar, yozildi.error(), &Yozilmagan::sabab);
    if (guruh == yozilmaganlar.end()) guruh = yozilmaganlar.insert(guruh, {yozildi.error(), {}});
    qosh(guruh->fayllar, olish.fayl);
  }
  natija.xabar = xabar(natija.fayllar.size(), xatolar, boshlar, yozilmaganlar);
  return natija;
}

}  // namespace kelvor
