// Packages of one device: the list, and hiding, uninstalling or restoring one.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kelvor {

struct PaketQatori {
  std::string nom;
  std::string yol;
  bool zavodniki = false;
};
void to_json(Json& j, const PaketQatori& p);

// tur "tizim": system packages, "yashirin": those removed for the user and
// the disabled ones, anything else: packages installed later. An answer of
// words without a package line is the package manager's error.
std::expected<std::vector<PaketQatori>, std::string> paketlar(const std::string& serial,
                                                              const std::string& tur);
// What «yashirish» removed for the user (listed with -u but not by the plain
// list) and what is disabled (-d): what «tiklash» brings back, sorted by name.
// From the three lists as paketlar_oqi reads them (so sorted by name) ...
std::vector<PaketQatori> yashirinlarni_ajrat(std::vector<PaketQatori> hammasi,
                                             const std::vector<PaketQatori>& ornatilgan,
                                             std::vector<PaketQatori> ochirilgan);
// ... or from the device; an answer of words without a package line is the
// package manager's error.
std::expected<std::vector<PaketQatori>, std::string> yashirin_paketlar(
    const std::string& serial, const std::vector<std::string>& zavod_yollari);
// The rows of `pm list packages -f`, sorted by name; a row whose path starts
// with one of zavod_yollari is a factory package.
std::vector<PaketQatori> paketlar_oqi(std::string_view out,
                                      const std::vector<std::string>& zavod_yollari);
// Both refuse a blank trimmed name, and one that starts with "-" (after
// paket_ochir's block list), before adb runs. paket_ochir succeeds on the
// package manager's "Success"; paket_tikla installs the package for the user
// again (install-existing, else, where the device lacks it or it left the
// package out, the package's own APK as -u lists it), enables it when it
// stays disabled, and succeeds only when the package manager then lists it
// as enabled.
std::expected<std::string, std::string> paket_ochir(const std::string& serial,
                                                    const std::string& paket, bool zavodniki);
std::expected<std::string, std::string> paket_tikla(const std::string& serial,
                                                    const std::string& paket);

}  // namespace kelvor
