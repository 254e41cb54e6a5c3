#include "core/vosita.h"

#include <initializer_list>
#include <optional>

#include "core/env.h"
#include "core/fs.h"
#include "core/path.h"
#include "core/process.h"
#include "core/sozlama.h"
#include "core/text.h"

namespace kelvor {

void to_json(Json& j, const VositaHolati& v) {
  j = Json{{"topildi", v.topildi}, {"yol", v.yol}, {"manba", v.manba}, {"versiya", v.versiya}};
}

namespace {

constexpr std::string_view kSaqlangan = "saqlangan sozlama";
constexpr std::string_view kDasturYonida = ".exe yonida";

// A saved or environment value counts only when it is not blank and names
// something that exists; it is returned exactly as stored.
std::optional<VositaYoli> yaroqli(const std::optional<std::string>& qiymat,
                                  std::string_view manba) {
  if (!qiymat || text::is_blank(*qiymat) || !fs::exists(*qiymat)) return std::nullopt;
  return VositaYoli{*qiymat, std::string(manba)};
}

// base + components, when that path exists.
std::optional<VositaYoli> qurilgan(const std::optional<std::string>& asos,
                                   std::initializer_list<std::string_view> qismlar,
                                   std::string_view manba) {
  if (!asos) return std::nullopt;
  std::string yol = *asos;
  for (const auto q : qismlar) yol = path::join(yol, q);
  if (!fs::exists(yol)) return std::nullopt;
  return VositaYoli{text::decode_lossy(yol), std::string(manba)};
}

std::optional<std::string> ota(const std::optional<std::string>& p) {
  return p ? path::parent(*p) : std::nullopt;
}

std::optional<std::string> dastur_papkasi() { return ota(env::executable_path()); }

template <class... Qoida>
VositaYoli birinchisi(std::string_view nom, Qoida&&... qoidalar) {
  std::optional<VositaYoli> topilgan;
  // Each rule runs only while nothing earlier has been found.
  ((topilgan || (topilgan = qoidalar())), ...);
  return topilgan.value_or(VositaYoli{std::string(nom), "PATH"});
}

}  // namespace

VositaYoli adb_top() {
  return birinchisi(
      "adb", [] { return yaroqli(sozlama_oqi().adb_yoli, kSaqlangan); },
      [] { return yaroqli(env::get("KELVOR_ADB"), "KELVOR_ADB"); },
      [] {
        return qurilgan(dastur_papkasi(), {"platform-tools", "adb"}, kDasturYonida);
      },
      [] {
        return qurilgan(env::get("LOCALAPPDATA"), {"Android", "Sdk", "platform-tools", "adb"},
                        "Android SDK");
      });
}

std::string adb_yoli_ol() { return adb_top().yol; }

VositaYoli scrcpy_top() {
  std::optional<std::string> adb_papkasi;
  return birinchisi(
      "scrcpy", [] { return yaroqli(sozlama_oqi().scrcpy_yoli, kSaqlangan); },
      [] { return yaroqli(env::get("KELVOR_SCRCPY"), "KELVOR_SCRCPY"); },
      [] {
        return qurilgan(dastur_papkasi(), {"scrcpy", "scrcpy"}, kDasturYonida);
      },
      [] { return qurilgan(dastur_papkasi(), {"scrcpy"}, kDasturYonida); },
      // Without file extensions "A/scrcpy" is also the folder of
      // "A/scrcpy/scrcpy", so the tool inside the folder is tried first.
      [&] {
        adb_papkasi = path::parent(adb_yoli_ol());
        return qurilgan(adb_papkasi, {"scrcpy", "scrcpy"}, "adb yonida");
      },
      [&] { return qurilgan(adb_papkasi, {"scrcpy"}, "adb yonida"); },
      [&] {
        return qurilgan(ota(adb_papkasi), {"scrcpy", "scrcpy"}, "adb yonida");
      });
}

VositaYoli emulator_top() {
  return birinchisi(
      "emulator", [] { return yaroqli(sozlama_oqi().emulator_yoli, kSaqlangan); },
      [] { return yaroqli(env::get("KELVOR_EMULATOR"), "KELVOR_EMULATOR"); },
      [] {
        return qurilgan(ota(path::parent(adb_yoli_ol())), {"emulator", "emulator"}, "Android SDK");
      },
      [] {
        return qurilgan(env::get("ANDROID_SDK_ROOT"), {"emulator", "emulator"}, "ANDROID_SDK_ROOT");
      },
      [] {
        return qurilgan(env::get("ANDROID_HOME"), {"emulator", "emulator"}, "ANDROID_HOME");
      },
      [] {
        return qurilgan(env::get("LOCALAPPDATA"), {"Android", "Sdk", "emulator", "emulator"},
                        "LOCALAPPDATA SDK");
      });
}

std::expected<std::string, std::string> adb_bajar(const std::vector<std::string>& args) {
  const std::string adb = adb_yoli_ol();
  auto r = process::run(adb, args);
  if (!r) {
    return std::unexpected(
        text::fill("adb ishga tushmadi ({}): {}\n\nYechim: platform-tools ni PATH ga qo'shing yoki "
                   "KELVOR_ADB muhit o'zgaruvchisiga adb.exe to'liq yo'lini bering.",
                   {adb, r.error()}));
  }
  std::string out = text::decode_lossy(std::move(r->out));
  if (r->exit_code == 0) return out;
  const std::string err = text::decode_lossy(std::move(r->err));
  for (const std::string_view s : {text::trim(err), text::trim(out)}) {
    if (!s.empty()) return std::unexpected(std::string(s));
  }
  return std::unexpected(std::string("adb noma'lum xato qaytardi"));
}

std::expected<std::string, std::string> qurilmada_bajar(const std::string& serial,
                                                        const std::vector<std::string>& args) {
  if (text::is_blank(serial)) return std::unexpected(std::string("Qurilma tanlanmagan."));
  std::vector<std::string> hammasi{"-s", serial};
  hammasi.insert(hammasi.end(), args.begin(), args.end());
  return adb_bajar(hammasi);
}

namespace {

std::string adb_shakli(std::string_view out) {
  const auto q = text::lines(out);
  if (q.empty()) return "";
  if (q.size() == 1) return std::string(q[0]);
  return std::string(q[0]) + " · " + std::string(q[1]);
}

std::string scrcpy_shakli(std::string_view out) {
  const auto q = text::lines(out);
  return q.empty() ? "scrcpy" : std::string(q[0]);
}

std::string emulator_shakli(std::string_view out) {
  const auto q = text::lines(out);
  return q.empty() ? "(versiya noma'lum)" : std::string(text::trim(q[0]));
}

// Replaces one field of the settings as read and writes them back.
std::expected<void, std::string> yolni_saqla(std::optional<std::string> Sozlama::*maydon,
                                             const std::string& yol) {
  Sozlama s = sozlama_oqi();
  s.*maydon = yol;
  return sozlama_yoz(s);
}

struct Belgilash {
  std::string_view sorov;
  std::string_view javobsiz;
  std::string (*shakl)(std::string_view);
  std::optional<std::string> Sozlama::*maydon;
};

std::expected<VositaHolati, std::string> belgila(const std::string& yol, const Belgilash& b) {
  const std::string t(text::trim(yol));
  if (t.empty()) return std::unexpected(std::string("Yo'l bo'sh."));
  if (!fs::exists(t)) return std::unexpected(text::fill("Bunday fayl yo'q: {}", {t}));
  auto r = process::run(t, {std::string(b.sorov)});
  if (!r) return std::unexpected(text::fill("Bu fayl ishga tushmadi: {}", {r.error()}));
  if (r->exit_code != 0) return std::unexpected(std::string(b.javobsiz));
  VositaHolati h{true, t, std::string(kSaqlangan), b.shakl(text::decode_lossy(std::move(r->out)))};
  if (auto w = yolni_saqla(b.maydon, t); !w) return std::unexpected(w.error());
  return h;
}

}  // namespace

VositaHolati adb_holati() {
  const VositaYoli top = adb_top();
  auto r = adb_bajar({"version"});
  if (!r) return {false, top.yol, top.manba, r.error()};
  return {true, top.yol, top.manba, adb_shakli(*r)};
}

VositaHolati scrcpy_holati() {
  const VositaYoli top = scrcpy_top();
  auto r = process::run(top.yol, {"--version"});
  if (!r || r->exit_code != 0) return {false, top.yol, top.manba, "scrcpy topilmadi"};
  return {true, top.yol, top.manba, scrcpy_shakli(text::decode_lossy(std::move(r->out)))};
}

VositaHolati emulator_holati() {
  const VositaYoli top = emulator_top();
  auto r = vosita_tekshir(top.yol);
  if (!r) return {false, top.yol, top.manba, r.error()};
  return {true, top.yol, top.manba, *r};
}

std::expected<std::string, std::string> vosita_tekshir(const std::string& yol) {
  if (text::is_blank(yol)) return std::unexpected(std::string("Yo'l bo'sh."));
  if (!fs::exists(yol) && yol.find_first_of("/\\") != std::string::npos) {
    return std::unexpected(text::fill("Bunday fayl yo'q: {}", {yol}));
  }
  constexpr std::string_view kSorov = "-version";
  auto r = process::run(yol, {std::string(kSorov)});
  if (!r) return std::unexpected(text::fill("Ishga tushmadi ({}): {}", {yol, r.error()}));
  if (r->exit_code != 0) {
    return std::unexpected(text::fill("`{}` ga javob bermadi — to'g'ri fayl emasmi?", {kSorov}));
  }
  return emulator_shakli(text::decode_lossy(std::move(r->out)));
}

std::expected<VositaHolati, std::string> adb_yolini_belgila(const std::string& yol) {
  return belgila(yol, {"version", "Bu fayl `adb version` ga javob bermadi — adb.exe emasmi?",
                       adb_shakli, &Sozlama::adb_yoli});
}

std::expected<VositaHolati, std::string> scrcpy_yolini_belgila(const std::string& yol) {
  return belgila(yol, {"--version", "Bu fayl `--version` ga javob bermadi — scrcpy.exe emasmi?",
                       scrcpy_shakli, &Sozlama::scrcpy_yoli});
}

std::expected<VositaHolati, std::string> emulator_yolini_belgila(const std::string& yol) {
  const std::string t(text::trim(yol));
  auto v = vosita_tekshir(t);
  if (!v) return std::unexpected(v.error());
  if (auto w = yolni_saqla(&Sozlama::emulator_yoli, t); !w) return std::unexpected(w.error());
  return VositaHolati{true, t, std::string(kSaqlangan), *v};
}

}  // namespace kelvor
