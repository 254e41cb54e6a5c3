#include "core/apk.h"

#include <algorithm>
#include <optional>

#include "core/adb.h"
#include "core/bilim.h"
#include "core/fs.h"
#include "core/text.h"

namespace kelvor {

void to_json(Json& j, const ApkNatija& n) {
  j = Json{{"yol", n.yol}, {"ok", n.ok}, {"xabar", n.xabar}};
}

namespace {

// The hint for an installation error: the first entry with a matching key
// decides; an entry without a key list ends the search.
std::optional<std::string> xato_yechimi(std::string_view xato, const Json& bilim) {
  if (!bilim.is_object()) return std::nullopt;
  const auto bolim = bilim.find("xato_yechimlari");
  if (bolim == bilim.end() || !bolim->is_array()) return std::nullopt;
  for (const Json& yozuv : *bolim) {
    if (!yozuv.is_object()) return std::nullopt;
    const auto kalitlar = yozuv.find("kalitlar");
    if (kalitlar == yozuv.end() || !kalitlar->is_array()) return std::nullopt;
    for (const Json& kalit : *kalitlar) {
      if (!kalit.is_string() || !text::contains_ci(xato, kalit.get_ref<const std::string&>())) {
        continue;
      }
      const auto sarlavha = yozuv.find("sarlavha");
      const std::string nom = sarlavha != yozuv.end() && sarlavha->is_string()
                                  ? sarlavha->get<std::string>()
                                  : std::string();
      const auto yechim = yozuv.find("yechim");
      if (yechim == yozuv.end() || !yechim->is_array()) return std::nullopt;
      std::string qatorlar;
      bool birinchi = true;
      for (const Json& qator : *yechim) {
        if (!qator.is_string()) continue;
        if (!birinchi) qatorlar += '\n';
        qatorlar += qator.get_ref<const std::string&>();
        birinchi = false;
      }
      return text::fill("🔴 {}\n\n{}", {nom, qatorlar});
    }
  }
  return std::nullopt;
}

// The words with which the package manager, or the device's shell in its
// place, reports a failure. They count anywhere, even in the APK's name that
// adb's report of its push repeats: a failure wrongly seen costs one more
// install through the fall-back, a success wrongly seen leaves no install.
constexpr std::string_view kPmXatolari[] = {"failure", "error:", "exception", "not found"};

}  // namespace

std::optional<std::string> pm_natijasi(std::string_view chiqish) {
  const std::string_view t = text::trim(chiqish);
  const auto aytadi = [&](std::string_view soz) { return text::contains_ci(t, soz); };
  if (!aytadi("success") || std::ranges::any_of(kPmXatolari, aytadi)) return std::nullopt;
  return std::string(t);
}

std::string ornatish_xatosi(const std::string& xato, const Json& bilim) {
  if (auto yechim = xato_yechimi(xato, bilim)) return text::fill("{}\n\n{}", {xato, *yechim});
  return xato;
}

std::expected<std::string, std::string> apk_ornat(const std::string& serial,
                                                  const std::string& yol) {
  const std::string fayl(text::trim(yol));
  if (fayl.empty()) return std::unexpected("APK yo'li kerak.");
  if (!fs::exists(fayl)) return std::unexpected(text::fill("APK topilmadi: {}", {fayl}));
  if (!text::to_lower(fayl).ends_with(".apk")) {
    return std::unexpected("Fayl .apk bo'lishi kerak.");
  }

  // On a device without the shell protocol adb's install ends with success
  // whatever the package manager said: its words decide.
  auto birinchi = qurilmada_bajar(serial, {"install", "-r", fayl});
  if (birinchi) {
    if (auto chiqish = pm_natijasi(*birinchi)) return *std::move(chiqish);
  }
  const std::string xato =
      birinchi ? std::string(text::trim(*birinchi)) : std::move(birinchi).error();

  const std::string qurilma_yoli(kApkQurilmaYoli);
  if (qurilmada_bajar(serial, {"push", fayl, qurilma_yoli})) {
    auto pm = qurilmada_bajar(serial, {"shell", "pm", "install", "-r", qurilma_yoli});
    // The copy must not outlive the attempt, whatever the package manager said.
    (void)qurilmada_bajar(serial, {"shell", "rm", "-f", qurilma_yoli});
    if (pm) {
      if (auto chiqish = pm_natijasi(*pm)) {
        return text::fill("{} (zaxira usul: pm install)", {*chiqish});
      }
    }
  }
  return std::unexpected(ornatish_xatosi(xato, bilim_yukla()));
}

std::expected<std::vector<ApkNatija>, std::string> apklar_ornat(
    const std::string& serial, const std::vector<std::string>& yollar) {
  if (text::is_blank(serial)) return std::unexpected("Qurilma tanlanmagan.");
  if (yollar.empty()) return std::unexpected("APK tanlanmagan.");
  std::vector<ApkNatija> natijalar;
  natijalar.reserve(yollar.size());
  for (const std::string& yol : yollar) {
    auto r = apk_ornat(serial, yol);
    natijalar.push_back({yol, r.has_value(), r ? *std::move(r) : std::move(r).error()});
  }
  return natijalar;
}

}  // namespace kelvor
