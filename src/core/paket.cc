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
    const std::string& serial, const std::vector<std::string>& tanlovlar,
    const std::vector<std::string>& zavod_yollari) {
  std::vector<std::string> args{"shell", "pm", "list", "packages", "-f"};
  args.insert(args.end(), tanlovlar.begin(), tanlovlar.end());
  auto out = qurilmada_bajar(serial, args);
  if (!out) return std::unexpected(std::move(out).error());
  std::vector<PaketQatori> rows = paketlar_oqi(*out, zavod_yollari);
  const std::string_view words = text::trim(*out);
  if (rows.empty() && !words.empty()) return std::unexpected(std::string(words));
  return rows;
}

// The package's row in the list with these options (its path), if the list
// holds it. The list's name filter matches any part of a name, so the row
// must match whole.
std::expected<std::optional<PaketQatori>, std::string> qatori(const std::string& serial,
                                                              const std::string& nom,
                                                              std::vector<std::string> tanlovlar) {
  tanlovlar.push_back(shell_word(nom));
  auto rows = royxat(serial, tanlovlar, {});
  if (!rows) return std::unexpected(std::move(rows).error());
  const auto it = std::ranges::find(*rows, nom, &PaketQatori::nom);
  if (it == rows->end()) return std::nullopt;
  return *it;
}

// A package's state for the user, as the package manager's lists tell it.
enum class Holat { yoqilgan, ochirilgan, olib_tashlangan, nomalum };
struct PaketHolati {
  Holat holat = Holat::nomalum;
  std::string yol;
};

// Listed enabled (-e), else installed but disabled (the plain list), else
// removed for the user (-u, which gives the APK the device keeps): the first
// `looks` of those lists, as many as the roads left need.
std::expected<PaketHolati, std::string> holati(const std::string& serial, const std::string& nom,
                                               size_t looks) {
  const std::pair<std::vector<std::string>, Holat> royxatlar[] = {
      {{"-e"}, Holat::yoqilgan}, {{}, Holat::ochirilgan}, {{"-u"}, Holat::olib_tashlangan}};
  for (size_t i = 0; i < looks && i < std::size(royxatlar); ++i) {
    auto row = qatori(serial, nom, royxatlar[i].first);
    if (!row) return std::unexpected(std::move(row).error());
    if (*row) return PaketHolati{royxatlar[i].second, std::move(**row).yol};
  }
  return PaketHolati{};
}

// What a device answers for a command it lacks: Android 6 and older have no
// cmd, the package service of Android 7.x and the pm of 7.x and older no
// install-existing. Such words say nothing about the package.
bool yoli_yoq(std::string_view sozlar) {
  return text::contains_ci(sozlar, "cmd: not found") ||
         text::contains_ci(sozlar, "unknown command");
}

// adb and the package manager read a word that starts with "-" as one of
// their options ("-k" keeps the data, "--user" takes the next word), and no
// package name starts with one.
std::optional<std::string> option_like(std::string_view nom) {
  if (!nom.starts_with('-')) return std::nullopt;
  return text::fill("Paket nomi yaroqsiz: «{}» — paket nomi «-» bilan boshlanmaydi.", {nom});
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
  if (tur != "tizim") return royxat(serial, {"-3"}, zavod);
  // -s lists by the system flag: an updated system app stands there with its
  // path under /data/app, and `adb uninstall` would strip only its update.
  auto rows = royxat(serial, {"-s"}, zavod);
  if (rows) {
    for (PaketQatori& p : *rows) p.zavodniki = true;
  }
  return rows;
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
  // The roads that bring a package back differ by Android version; each is
  // taken in turn while the package manager's lists say the package still
  // needs it. Without the shell protocol every road ends 0, so the device's
  // words of each road taken make the failure's text.
  std::vector<std::string> sozlar;
  // The last road's words, and whether adb ended it with success.
  std::string oxirgi;
  bool oxirgi_bajarildi = false;
  const auto bajar = [&](const std::vector<std::string>& args) {
    auto out = qurilmada_bajar(serial, args);
    oxirgi_bajarildi = out.has_value();
    oxirgi = out ? std::string(text::trim(*out)) : out.error();
    if (!oxirgi.empty() && !yoli_yoq(oxirgi)) sozlar.push_back(oxirgi);
    return oxirgi_bajarildi;
  };
  // Android 8 and later install a removed package for the user again from
  // what they keep, the only road there; older devices lack the command.
  bajar({"shell", "cmd", "package", "install-existing", shell_word(nom)});
  bool apk_ornatildi = false, yoqildi = false;
  while (true) {
    // The lists that tell whether a road is left: enabling needs the plain
    // list, the APK the -u one.
    const size_t looks = yoqildi ? 1 : apk_ornatildi ? 2 : 3;
    auto holat = holati(serial, nom, looks);
    if (!holat) return std::unexpected(std::move(holat).error());
    if (holat->holat == Holat::yoqilgan) {
      const bool aytdi = oxirgi_bajarildi && !oxirgi.empty() && !yoli_yoq(oxirgi);
      return aytdi ? oxirgi : std::string("Tiklandi");
    }
    if (holat->holat == Holat::olib_tashlangan && !apk_ornatildi && !holat->yol.empty()) {
      // Still not installed for the user: its own APK, installed for the
      // user again, which Android keeps as an update of the package.
      apk_ornatildi = true;
      if (!bajar({"shell", "pm", "install", "-r", "--user", "0", shell_word(holat->yol)})) {
        return std::unexpected(oxirgi);
      }
    } else if (holat->holat == Holat::ochirilgan && !yoqildi) {
      // install-existing leaves a disabled package disabled.
      yoqildi = true;
      if (!bajar({"shell", "pm", "enable", shell_word(nom)})) return std::unexpected(oxirgi);
    } else {
      break;
    }
  }
  if (sozlar.empty()) {
    return std::unexpected(
        text::fill("«{}» tiklanmadi: paket menejeri uni yoqilgan deb ko'rsatmadi.", {nom}));
  }
  std::string xato;
  for (const std::string& s : sozlar) {
    if (!xato.empty()) xato += '\n';
    xato += s;
  }
  return std::unexpected(std::move(xato));
}

}  // namespace kelvor
