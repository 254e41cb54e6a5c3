/*
 * Reports whether each tool can be found and run, and lets a chosen path be checked and saved as
 * that tool's setting. The status functions take the path from discovery, ask the tool for its
 * version and fold any failure into VositaHolati, with topildi false and the error text as
 * versiya. adb and scrcpy paths are set through belgila, driven by a Belgilash row; the emulator
 * uses vosita_tekshir for both its status and its setting. A path is written to the settings only
 * after the tool has answered.
 */
#include "core/vosita.h"

#include <optional>

#include "core/adb.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/sozlama.h"
#include "core/text.h"
#include "core/topish.h"

namespace kelvor {

void to_json(Json& j, const VositaHolati& v) {
  j = Json{{"topildi", v.topildi}, {"yol", v.yol}, {"manba", v.manba}, {"versiya", v.versiya}};
}

namespace {

std::string adb_shakli(std::string_view out) {
  const auto q = text::lines(out);
  if (q.empty()) return "";
  // One line is returned whole, and longer output keeps only the first two lines joined by " · ";
  // "L1\nL2\nL3" gives "L1 · L2".
  if (q.size() == 1) return std::string(q[0]);
  return std::string(q[0]) + " · " + std::string(q[1]);
}

std::string scrcpy_shakli(std::string_view out) {
  const auto q = text::lines(out);
  return q.empty() ? "scrcpy" : std::string(q[0]);
}

std::string emulator_shakli(std::string_view out) {
  const auto q = text::lines(out);
  // Of the three formatters, only this one trims the line it keeps.
  return q.empty() ? "(versiya noma'lum)" : std::string(text::trim(q[0]));
}

// Replaces one field of the settings as read and writes them back.
std::expected<void, std::string> yolni_saqla(std::optional<std::string> Sozlama::*maydon,
                                             const std::string& yol) {
  // Other fields are kept as read; because sozlama_oqi gives empty settings on any read problem,
  // the file then holds only this field.
  Sozlama s = sozlama_oqi();
  s.*maydon = yol;
  return sozlama_yoz(s);
}

// One tool's row for belgila: the argument that asks for a version, the error text for a non-zero
// exit, the version formatter and the settings field to write.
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
  // The tool must start and exit with 0 before anything is saved.
  auto r = process::run(t, {std::string(b.sorov)});
  if (!r) return std::unexpected(text::fill("Bu fayl ishga tushmadi: {}", {r.error()}));
  if (r->exit_code != 0) return std::unexpected(std::string(b.javobsiz));
  VositaHolati h{true, t, std::string(kSaqlanganSozlama),
                 b.shakl(text::decode_lossy(std::move(r->out)))};
  // A save failure turns the whole call into an error even though the tool answered.
  if (auto w = yolni_saqla(b.maydon, t); !w) return std::unexpected(w.error());
  return h;
}

}  // namespace

VositaHolati adb_holati() {
  const VositaYoli top = adb_top();
  auto r = adb_bilan_bajar(top.yol, {"version"});
  // When the adb run fails, its error text takes the version field.
  if (!r) return {false, top.yol, top.manba, r.error()};
  return {true, top.yol, top.manba, adb_shakli(*r)};
}

VositaHolati scrcpy_holati() {
  const VositaYoli top = scrcpy_top();
  auto r = process::run(top.yol, {"--version"});
  // A failed start and a non-zero exit both give the same fixed text.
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
  // Existence is checked only for texts with a path separator; a bare name goes to process::run as
  // it is.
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
  // Trimmed here as well, so the saved path is the one vosita_tekshir ran.
  const std::string t(text::trim(yol));
  auto v = vosita_tekshir(t);
  if (!v) return std::unexpected(v.error());
  if (auto w = yolni_saqla(&Sozlama::emulator_yoli, t); !w) return std::unexpected(w.error());
  return VositaHolati{true, t, std::string(kSaqlanganSozlama), *v};
}

}  // namespace kelvor
