#include "core/paket.h"

#include <algorithm>
#include <optional>

#include "core/adb.h"
#include "core/apk.h"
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

// std::string compares as unsigned bytes, which is UTF-8 code point order.
void nom_boyicha(std::vector<PaketQatori>& rows) {
  std::ranges::stable_sort(rows, {}, &PaketQatori::nom);
}

// `pm list packages -f` with the given options. Without the shell protocol
// adb ends 0 whatever pm did, so an answer that holds words but no package
// line is the package manager's error.
std::expected<std::vector<PaketQatori>, std::string> royxat(
    const std::string& serial, std::initializer_list<std::string> tanlovlar,
    const std::vector<std::string>& zavod_yollari) {
  std::vector<std::string> args{"shell", "pm", "list", "packages", "-f"};
  args.insert(args.end(), tanlovlar);
  auto out = qurilmada_bajar(serial, args);
  if (!out) return std::unexpected(std::move(out).error());
  std::vector<PaketQatori> rows = paketlar_oqi(*out, zavod_yollari);
  const std::string_view words = text::trim(*out);
  if (rows.empty() && !words.empty()) return std::unexpected(std::string(words));
  return rows;
}

// Whether the package manager lists the package as installed and enabled; its
// name filter matches any part of a name, so the row must match whole.
std::expected<bool, std::string> yoqilganmi(const std::string& serial, const std::string& nom) {
  auto rows = royxat(serial, {"-e", shell_word(nom)}, {});
  if (!rows) return std::unexpected(std::move(rows).error());
  return std::ranges::any_of(*rows, [&](const PaketQatori& p) { return p.nom == nom; });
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

// A removal's answer. The exit status says nothing on a device without the
// shell protocol, so anything but the package manager's "Success" (its
// "Failure [...]", an error, the shell's "not found", or no word at all, as
// of a shell that dropped the line) is a failure.
std::expected<std::string, std::string> ochirish_javobi(std::string_view out) {
  if (auto javob = pm_natijasi(out)) return *std::move(javob);
  return std::unexpected(adb_sozlari(out));
}

}  // namespace

std::vector<PaketQatori> yashirinlarni_ajrat(std::vector<PaketQatori> hammasi,
                                             const std::vector<PaketQatori>& ornatilgan,
                                             std::vector<PaketQatori> ochirilgan) {
  for (PaketQatori& p : hammasi) {
    if (!std::ranges::binary_search(ornatilgan, p.nom, {}, &PaketQatori::nom)) {
      ochirilgan.push_back(std::move(p));
    }
  }
  nom_boyicha(ochirilgan);
  return ochirilgan;
}

std::expected<std::vector<PaketQatori>, std::string> yashirin_paketlar(
    const std::string& serial, const std::vector<std::string>& zavod_yollari) {
  auto hammasi = royxat(serial, {"-u"}, zavod_yollari);
  if (!hammasi) return hammasi;
  const auto ornatilgan = royxat(serial, {}, zavod_yollari);
  if (!ornatilgan) return ornatilgan;
  auto ochirilgan = royxat(serial, {"-d"}, zavod_yollari);
  if (!ochirilgan) return ochirilgan;
  return yashirinlarni_ajrat(*std::move(hammasi), *ornatilgan, *std::move(ochirilgan));
}

void to_json(Json& j, const PaketQatori& p) {
  j = Json{{"nom", p.nom}, {"yol", p.yol}, {"zavodniki", p.zavodniki}};
}

std::expected<std::vector<PaketQatori>, std::string> paketlar(const std::string& serial,
                                                              const std::string& tur) {
  const std::vector<std::string> zavod = bilim_royxati("zavod_yollari", "royxat");
  if (tur == "yashirin") return yashirin_paketlar(serial, zavod);
  return royxat(serial, {tur == "tizim" ? "-s" : "-3"}, zavod);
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
  nom_boyicha(rows);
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
    auto javob = ochirish_javobi(*out);
    if (!javob) return javob;
    return text::fill("{} (zavod paketi yashirildi — «tiklash» bilan qaytariladi)", {*javob});
  }
  auto out = qurilmada_bajar(serial, {"uninstall", nom});
  if (!out) return std::unexpected(std::move(out).error());
  return ochirish_javobi(*out);
}

std::expected<std::string, std::string> paket_tikla(const std::string& serial,
                                                    const std::string& paket) {
  const std::string nom(text::trim(paket));
  if (nom.empty()) return std::unexpected("Paket nomi bo'sh.");
  if (auto xato = option_like(nom)) return std::unexpected(*std::move(xato));
  // install-existing brings back a package removed for the user but leaves a
  // disabled one disabled; only the package manager's list tells which.
  auto out =
      qurilmada_bajar(serial, {"shell", "cmd", "package", "install-existing", shell_word(nom)});
  if (!out) return std::unexpected(std::move(out).error());
  auto yoqilgan = yoqilganmi(serial, nom);
  if (!yoqilgan) return std::unexpected(std::move(yoqilgan).error());
  if (*yoqilgan) return or_else(*out, "Tiklandi");
  auto yoqish = qurilmada_bajar(serial, {"shell", "pm", "enable", shell_word(nom)});
  if (!yoqish) return std::unexpected(std::move(yoqish).error());
  yoqilgan = yoqilganmi(serial, nom);
  if (!yoqilgan) return std::unexpected(std::move(yoqilgan).error());
  if (*yoqilgan) return or_else(*yoqish, "Tiklandi");
  // Without the shell protocol a refusal ends 0 too: the device's own words.
  std::string sozlar;
  for (const std::string_view s : {text::trim(*out), text::trim(*yoqish)}) {
    if (s.empty()) continue;
    if (!sozlar.empty()) sozlar += '\n';
    sozlar += s;
  }
  if (sozlar.empty()) {
    return std::unexpected(
        text::fill("«{}» tiklanmadi: paket menejeri uni yoqilgan deb ko'rsatmadi.", {nom}));
  }
  return std::unexpected(std::move(sozlar));
}

}  // namespace kelvor
