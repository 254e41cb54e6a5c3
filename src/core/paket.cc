#include "core/paket.h"

#include <algorithm>
#include <optional>

#include "core/adb.h"
#include "core/bilim.h"
#include "core/text.h"

namespace kelvor {

namespace {

// The device's shell reads the words after "shell" as one command line, so
// the name goes there as one single-quoted word.
std::string shell_word(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string_view flag_for(const std::string& tur) {
  if (tur == "tizim") return "-s";
  if (tur == "yashirin") return "-d";
  return "-3";
}

// adb and the package manager read a word that starts with "-" as one of
// their options ("-k" keeps the data, "--user" takes the next word), and no
// package name starts with one.
std::optional<std::string> option_like(std::string_view nom) {
  if (!nom.starts_with('-')) return std::nullopt;
  return text::fill("Paket nomi yaroqsiz: «{}» — paket nomi «-» bilan boshlanmaydi.", {nom});
}

std::string or_else(std::string_view s, std::string_view fallback) {
  const std::string_view t = text::trim(s);
  return std::string(t.empty() ? fallback : t);
}

}  // namespace

void to_json(Json& j, const PaketQatori& p) {
  j = Json{{"nom", p.nom}, {"yol", p.yol}, {"zavodniki", p.zavodniki}};
}

std::expected<std::vector<PaketQatori>, std::string> paketlar(const std::string& serial,
                                                              const std::string& tur) {
  auto out = qurilmada_bajar(serial,
                             {"shell", "pm", "list", "packages", "-f", std::string(flag_for(tur))});
  if (!out) return std::unexpected(std::move(out).error());
  return paketlar_oqi(*out, bilim_royxati("zavod_yollari", "royxat"));
}

std::vector<PaketQatori> paketlar_oqi(std::string_view out,
                                      const std::vector<std::string>& zavod_yollari) {
  std::vector<PaketQatori> rows;
  for (const std::string_view line : text::lines(out)) {
    std::string_view rest = text::trim(line);
    if (!rest.starts_with("package:")) continue;
    rest.remove_prefix(8);
    // The path may hold "=" itself; the name never does.
    const size_t eq = rest.rfind('=');
    PaketQatori row;
    if (eq == std::string_view::npos) {
      row.nom = rest;
    } else {
      row.yol = rest.substr(0, eq);
      row.nom = rest.substr(eq + 1);
    }
    row.zavodniki = std::ranges::any_of(
        zavod_yollari, [&](const std::string& p) { return row.yol.starts_with(p); });
    rows.push_back(std::move(row));
  }
  // std::string compares as unsigned bytes, which is UTF-8 code point order.
  std::ranges::stable_sort(rows, {}, &PaketQatori::nom);
  return rows;
}

std::expected<std::string, std::string> paket_ochir(const std::string& serial,
                                                    const std::string& paket, bool zavodniki) {
  const std::string nom(text::trim(paket));
  if (nom.empty()) return std::unexpected("Paket nomi bo'sh.");
  const std::vector<std::string> blok = bilim_royxati("halokatli_paketlar", "royxat");
  if (std::ranges::find(blok, nom) != blok.end()) {
    return std::unexpected(text::fill(
        "🔴 «{}» — qurilmani ISHLAMAY QO'YADIGAN paket.\n\nBu ro'yxat hujjatlarda «device becomes "
        "unusable» deb belgilangan (systemui, settings, phone, gms, package installer).\n\nBu "
        "yagona blok — qolgan zavod paketlarini o'chirsa bo'ladi.",
        {nom}));
  }
  if (auto xato = option_like(nom)) return std::unexpected(*std::move(xato));
  if (zavodniki) {
    auto out =
        qurilmada_bajar(serial, {"shell", "pm", "uninstall", "--user", "0", shell_word(nom)});
    if (!out) return std::unexpected(std::move(out).error());
    return text::fill("{} (zavod paketi yashirildi — «tiklash» bilan qaytariladi)",
                      {or_else(*out, "Success")});
  }
  auto out = qurilmada_bajar(serial, {"uninstall", nom});
  if (!out) return std::unexpected(std::move(out).error());
  return or_else(*out, "Success");
}

std::expected<std::string, std::string> paket_tikla(const std::string& serial,
                                                    const std::string& paket) {
  const std::string nom(text::trim(paket));
  if (nom.empty()) return std::unexpected("Paket nomi bo'sh.");
  if (auto xato = option_like(nom)) return std::unexpected(*std::move(xato));
  auto out =
      qurilmada_bajar(serial, {"shell", "cmd", "package", "install-existing", shell_word(nom)});
  if (!out) return std::unexpected(std::move(out).error());
  return or_else(*out, "Tiklandi");
}

}  // namespace kelvor
