/*
 * Locates adb, scrcpy and the emulator by trying rules in a fixed order and keeping the first path
 * that exists, each result tagged with the source that supplied it. birinchisi runs the rules as
 * lambdas and falls back to the bare tool name. The rules read saved settings, environment
 * variables, and folders near the program or near the adb that was found. scrcpy and the emulator
 * call adb_yoli_ol, so adb's discovery feeds theirs.
 */
#include "core/topish.h"

#include <initializer_list>
#include <optional>

#include "core/env.h"
#include "core/fs.h"
#include "core/path.h"
#include "core/sozlama.h"
#include "core/text.h"

namespace kelvor {

namespace {

constexpr std::string_view kDasturYonida = ".exe yonida";

// A saved or environment value counts only when it is not blank and names
// something that exists; it is returned exactly as stored.
std::optional<VositaYoli> yaroqli(const std::optional<std::string>& qiymat,
                                  std::string_view manba) {
  // The stored text is not trimmed, so a path with surrounding spaces must exist exactly as
  // written.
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
  // The joined path goes through decode_lossy, so bytes from an environment value that are not
  // UTF-8 come back replaced.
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
  // Order: saved setting, KELVOR_ADB, platform-tools/adb beside the program, then the SDK under
  // LOCALAPPDATA.
  return birinchisi(
      "adb", [] { return yaroqli(sozlama_oqi().adb_yoli, kSaqlanganSozlama); },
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
  // Filled by the fifth rule and read by the two after it; those run only after the fifth has run
  // and found nothing, so it is always set by then.
  std::optional<std::string> adb_papkasi;
  return birinchisi(
      "scrcpy", [] { return yaroqli(sozlama_oqi().scrcpy_yoli, kSaqlanganSozlama); },
      [] { return yaroqli(env::get("KELVOR_SCRCPY"), "KELVOR_SCRCPY"); },
      [] {
        return qurilgan(dastur_papkasi(), {"scrcpy", "scrcpy"}, kDasturYonida);
      },
      [] { return qurilgan(dastur_papkasi(), {"scrcpy"}, kDasturYonida); },
      // Without file extensions "A/scrcpy" is also the folder of
      // "A/scrcpy/scrcpy", so the tool inside the folder is tried first.
      [&] {
        // When path::parent yields nothing, qurilgan returns nothing for this rule and for the
        // next two.
        adb_papkasi = path::parent(adb_yoli_ol());
        return qurilgan(adb_papkasi, {"scrcpy", "scrcpy"}, "adb yonida");
      },
      [&] { return qurilgan(adb_papkasi, {"scrcpy"}, "adb yonida"); },
      [&] {
        // The grandparent case covers a scrcpy folder beside adb's folder: adb at
        // A/platform-tools/adb leads to A/scrcpy/scrcpy.
        return qurilgan(ota(adb_papkasi), {"scrcpy", "scrcpy"}, "adb yonida");
      });
}

VositaYoli emulator_top() {
  return birinchisi(
      "emulator", [] { return yaroqli(sozlama_oqi().emulator_yoli, kSaqlanganSozlama); },
      [] { return yaroqli(env::get("KELVOR_EMULATOR"), "KELVOR_EMULATOR"); },
      [] {
        // Two levels up from adb: with adb at S/platform-tools/adb this tries S/emulator/emulator.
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

}  // namespace kelvor
