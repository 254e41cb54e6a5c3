// Installing APK files on a device: adb's own install, then a fall-back
// through the device's package manager, with a knowledge-base hint on failure.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kelvor {

// The fixed temporary copy on the device used by the fall-back.
inline constexpr std::string_view kApkQurilmaYoli = "/data/local/tmp/kelvor-ornat.apk";

struct ApkNatija {
  std::string yol;
  bool ok = false;
  std::string xabar;
};
void to_json(Json& j, const ApkNatija& n);

// One file: the success text, or the failure text (with a hint where the
// knowledge base has one).
std::expected<std::string, std::string> apk_ornat(const std::string& serial,
                                                  const std::string& yol);

// The package manager's answer, through adb's install or the fall-back: its
// trimmed text when it says "success" and no word of failure. adb's exit
// status cannot tell, on a device without the shell protocol.
std::optional<std::string> pm_natijasi(std::string_view chiqish);
// adb's failure text, followed by the hint of the knowledge base bilim
// where one of its entries matches.
std::string ornatish_xatosi(const std::string& xato, const Json& bilim);

// Several files, one row per path in order; fails only for a blank serial or
// an empty list.
std::expected<std::vector<ApkNatija>, std::string> apklar_ornat(
    const std::string& serial, const std::vector<std::string>& yollar);

}  // namespace kelvor
