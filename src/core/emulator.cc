/*
 * Lists and starts Android emulator images through the emulator program that emulator_top finds.
 * avd_royxati runs it with -list-avds and passes the output through avd_nomlari.
 * emulator_ishga_tushir starts the chosen image detached, in the program's own folder, optionally
 * wiping its data first. It answers with a status message and does not wait for the boot.
 */
#include "core/emulator.h"

#include "core/path.h"
#include "core/process.h"
#include "core/text.h"
#include "core/topish.h"

namespace kelvor {

namespace {

// One error text serves both a failed list and a failed start, and it names the program path that
// was tried.
std::string ishga_tushmadi(std::string_view yol, std::string_view sabab) {
  return text::fill("Emulyator ishga tushmadi ({}): {}", {yol, sabab});
}

}  // namespace

std::expected<std::vector<std::string>, std::string> avd_royxati() {
  const std::string yol = emulator_top().yol;
  auto done = process::run(yol, {"-list-avds"});
  if (!done) return std::unexpected(ishga_tushmadi(yol, done.error()));
  // The exit code is not a verdict: whatever names were printed count.
  return avd_nomlari(text::decode_lossy(std::move(done->out)));
}

std::vector<std::string> avd_nomlari(std::string_view chiqish) {
  std::vector<std::string> nomlar;
  for (const std::string_view qator : text::lines(chiqish)) {
    const std::string_view nom = text::trim(qator);
    // A line holding a space is taken as a message, not a name. For example, "  Pixel_7 " is kept
    // as "Pixel_7".
    if (nom.empty() || nom.find(' ') != std::string_view::npos) continue;
    nomlar.emplace_back(nom);
  }
  return nomlar;
}

std::expected<std::string, std::string> emulator_ishga_tushir(const std::string& avd,
                                                              bool tozalash) {
  const std::string nom(text::trim(avd));
  if (nom.empty()) return std::unexpected("AVD tanlanmagan.");
  const std::string yol = emulator_top().yol;
  std::vector<std::string> args = {"-avd", nom};
  if (tozalash) args.emplace_back("-wipe-data");
  // The emulator looks for its own files beside itself.
  std::optional<std::string> papka = path::parent(yol);
  // A bare program name has an empty parent; that becomes no folder at all, so an empty path is
  // never passed as the working folder.
  if (papka && papka->empty()) papka.reset();
  if (auto r = process::start_detached(yol, args, papka, process::Stdio::inherit); !r) {
    return std::unexpected(ishga_tushmadi(yol, r.error()));
  }
  // Success here means only that the process started; whether the image finishes booting is not
  // checked.
  return text::fill("«{}» ishga tushmoqda{}. Yuklanishi 20–60 soniya olishi mumkin.",
                    {nom, tozalash ? " (ZAVOD HOLATIGA tozalab)" : ""});
}

}  // namespace kelvor
