/*
 * Runs adb commands for the device list, pairing, connecting and disconnecting, and reads one
 * device's identity, turning adb's text output into records and error texts. Each command goes
 * through adb_bajar or qurilmada_bajar, and a failure of the run itself is passed on unchanged.
 * The reading halves (qurilmalar_oqi, getprop_oqi, paket_qatorlari_sani, build_sanasi) take plain
 * text, so they work without a device. malumot probes the device first, then fills Malumot field
 * by field and adds warning texts from what it read, with kYoq marking any value that could not be
 * read.
 */
#include "core/qurilma.h"

#include <algorithm>

#include "core/adb.h"
#include "core/paket.h"
#include "core/text.h"

namespace kelvor {

namespace {

// Placeholder for a value that could not be read or parsed; malumot compares against it to tell a
// failed date parse from a missing build id.
constexpr std::string_view kYoq = "—";

// Maximal runs of characters that are not Unicode white space.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  // Input is decoded code point by code point, so an invalid byte becomes U+FFFD and stays inside
  // its word, and multi-byte white space such as U+3000 splits words just as an ASCII space does.
  for (const char32_t c : text::to_u32(s)) {
    if (text::is_white_space(c)) {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      text::append_utf8(word, c);
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The caller guarantees ASCII digits at s[0] and s[1]; for "06" this gives 0*10+6 = 6.
int two_digits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

}  // namespace

std::vector<Qurilma> qurilmalar_oqi(std::string_view out) {
  std::vector<Qurilma> rows;
  const auto all = text::lines(out);
  for (size_t i = 1; i < all.size(); ++i) {
    const std::string_view line = text::trim(all[i]);
    // A trimmed non-empty line has at least one word, which keeps w[0] below in range.
    if (line.empty() || line.front() == '*') continue;
    auto w = words(line);
    // Serial is the first word, state the second or "?" when the row has only one, and every
    // further word is joined back with single spaces; "emulator-5554 device product:x model:y"
    // gives state "device" and description "product:x model:y".
    Qurilma q{std::move(w[0]), w.size() > 1 ? std::move(w[1]) : "?", ""};
    for (size_t k = 2; k < w.size(); ++k) {
      if (k > 2) q.tavsif += ' ';
      q.tavsif += w[k];
    }
    rows.push_back(std::move(q));
  }
  return rows;
}

std::string build_sanasi(std::string_view id) {
  size_t pos = 0;
  // Parts are tried left to right and the first that qualifies wins: for "TP1A.220624.014" the
  // part "TP1A" is skipped and "220624" yields mm 6 and dd 24, giving "2022-06-24".
  while (true) {
    const size_t dot = id.find('.', pos);
    // For the last part dot is npos, and substr with an npos length takes the rest of id; an empty
    // id or a trailing dot gives an empty part that just fails the size test.
    const std::string_view part = id.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
    if (part.size() == 6 && std::ranges::all_of(part, is_digit)) {
      const int mm = two_digits(part.substr(2));
      const int dd = two_digits(part.substr(4));
      if (mm >= 1 && mm <= 12 && dd >= 1 && dd <= 31) {
        return text::fill("20{}-{}-{}", {part.substr(0, 2), part.substr(2, 2), part.substr(4, 2)});
      }
    }
    if (dot == std::string_view::npos) return std::string(kYoq);
    pos = dot + 1;
  }
}

void to_json(Json& j, const Qurilma& q) {
  j = Json{{"serial", q.serial}, {"holat", q.holat}, {"tavsif", q.tavsif}};
}

std::expected<std::vector<Qurilma>, std::string> qurilmalar() {
  // The -l flag adds the descriptive words that end up in tavsif.
  auto out = adb_bajar({"devices", "-l"});
  if (!out) return std::unexpected(std::move(out).error());
  return qurilmalar_oqi(*out);
}

std::expected<std::string, std::string> juftlash(const std::string& manzil,
                                                 const std::string& kod) {
  const std::string_view m = text::trim(manzil);
  const std::string_view k = text::trim(kod);
  // Both inputs are trimmed first, so blank or white-space-only values are refused before adb is
  // run.
  if (m.empty() || k.empty()) {
    return std::unexpected("Juftlash manzili va 6 xonali kod kerak.");
  }
  auto out = adb_bajar({"pair", std::string(m), std::string(k)});
  if (!out) return std::unexpected(std::move(out).error());
  // adb of platform-tools 30 to 34.0.4 ends a failed pairing with success.
  std::string t(text::trim(*out));
  // Any reply other than adb's success line goes through adb_sozlari to form the error text.
  if (!t.starts_with("Successfully paired")) return std::unexpected(adb_sozlari(t));
  return t;
}

std::expected<std::string, std::string> ulanish(const std::string& manzil) {
  const std::string_view m = text::trim(manzil);
  if (m.empty()) return std::unexpected("Ulanish manzili kerak (IP:port).");
  auto out = adb_bajar({"connect", std::string(m)});
  if (!out) return std::unexpected(std::move(out).error());
  // adb ends a connect with success whatever happened: only its words tell.
  std::string t(text::trim(*out));
  // Failure words are matched case-insensitively and checked first, so they get the longer
  // explanatory message; any other text without a success prefix falls to adb_sozlari.
  if (text::contains_ci(t, "failed") || text::contains_ci(t, "cannot connect")) {
    return std::unexpected(text::fill(
        "{}\n\nEhtimoliy sabab: bu ULANISH porti emas, JUFTLASH porti bo'lishi mumkin, yoki "
        "qurilma hali juftlanmagan (Android 11+ da juftlash shart).",
        {t}));
  }
  if (!t.starts_with("connected to ") && !t.starts_with("already connected to ")) {
    return std::unexpected(adb_sozlari(t));
  }
  return t;
}

std::expected<std::string, std::string> uzish(const std::string& serial) {
  // The serial is trimmed, and adb's trimmed reply is returned as the success text whatever it
  // says.
  auto out = adb_bajar({"disconnect", std::string(text::trim(serial))});
  if (!out) return std::unexpected(std::move(out).error());
  return std::string(text::trim(*out));
}

void to_json(Json& j, const Malumot& m) {
  j = Json{{"model", m.model},
           {"android", m.android},
           {"build_id", m.build_id},
           {"build_sana", m.build_sana},
           {"locale", m.locale},
           {"tizim_paket", m.tizim_paket},
           {"uchinchi_paket", m.uchinchi_paket},
           {"yashirin_paket", m.yashirin_paket},
           {"ogohlantirish", m.ogohlantirish}};
}

std::string getprop_ol(const std::string& serial, const std::string& key) {
  auto out = qurilmada_bajar(serial, {"shell", "getprop", key});
  // A failed run reads as a missing value rather than an error, so one unreadable property does
  // not stop malumot.
  if (!out) return std::string(kYoq);
  return getprop_oqi(*out);
}

std::string getprop_oqi(std::string_view out) {
  const std::string_view value = text::trim(out);
  return value.empty() ? std::string(kYoq) : std::string(value);
}

std::uint64_t paket_sani(const std::string& serial, const std::string& flag) {
  auto out = qurilmada_bajar(serial, {"shell", "pm", "list", "packages", flag});
  // Failure gives 0, the same count as a device that lists no packages.
  if (!out) return 0;
  return paket_qatorlari_sani(*out);
}

std::uint64_t paket_qatorlari_sani(std::string_view out) {
  std::uint64_t n = 0;
  for (const std::string_view line : text::lines(out)) {
    // Lines are trimmed first so leading white space does not hide the prefix; blank and other
    // lines are not counted.
    if (text::trim(line).starts_with("package:")) ++n;
  }
  return n;
}

std::expected<Malumot, std::string> malumot(const std::string& serial) {
  // A no-op shell command probes the device, so an unreachable device gives one error instead of a
  // record full of placeholders.
  if (auto reached = qurilmada_bajar(serial, {"shell", "true"}); !reached) {
    return std::unexpected(text::fill("Qurilmaga ulanib bo'lmadi: {}", {reached.error()}));
  }
  Malumot m;
  m.build_id = getprop_ol(serial, "ro.build.display.id");
  // The date must be derived after build_id is read; an id of "—" has no six-digit part and gives
  // "—" too.
  m.build_sana = build_sanasi(m.build_id);
  m.locale = getprop_ol(serial, "persist.sys.locale");
  m.tizim_paket = paket_sani(serial, "-s");
  m.uchinchi_paket = paket_sani(serial, "-3");
  // The same set as the hidden list: removed for the user and disabled.
  const auto yashirin = yashirin_paketlar(serial, {});
  // A failed hidden-package query counts as 0 and so adds no warning.
  m.yashirin_paket = yashirin ? yashirin->size() : 0;
  if (m.yashirin_paket > 0) {
    m.ogohlantirish.push_back(text::fill(
        "{} ta paket yashirilgan/o'chirilgan — mashinaga AVVAL KIMDIR TEKKAN bo'lishi mumkin. "
        "Mijozdan so'rang va yozuvga yozing.",
        {std::to_string(m.yashirin_paket)}));
  }
  // Any locale beginning with "zh", such as "zh-CN", adds the warning; the "—" placeholder never
  // matches.
  if (m.locale.starts_with("zh")) {
    m.ogohlantirish.emplace_back("Til xitoycha (zh) — lokalizatsiya talab qilinishi mumkin.");
  }
  // Warns only when an id was read but held no date part; an unreadable id already shows as "—"
  // and gets no warning.
  if (m.build_sana == kYoq && m.build_id != kYoq) {
    m.ogohlantirish.emplace_back("Build ID dan sana ochilmadi — format standart emas.");
  }
  m.model = getprop_ol(serial, "ro.product.model");
  m.android = getprop_ol(serial, "ro.build.version.release");
  return m;
}

}  // namespace kelvor
