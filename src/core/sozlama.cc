/*
 * Reads and writes the settings record as a JSON file under the user's configuration folder,
 * mapping each optional field to a key through the kMaydonlar table. tahlil accepts either an
 * object keyed by field name or an array of exactly five values in table order, and rejects the
 * whole file on any bad value. fayl_matni always writes the object form with every key.
 * sozlama_oqi turns every read problem into empty settings, and sozlama_yoz creates the folder and
 * replaces the file.
 */
#include "core/sozlama.h"

#include <array>
#include <set>

#include "core/env.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/path.h"
#include "core/text.h"

namespace kelvor {

namespace {

using Maydon = std::optional<std::string> Sozlama::*;

// The record's fields in file order; the file's keys are these names.
constexpr std::array<std::pair<std::string_view, Maydon>, 5> kMaydonlar{{
    {"adb_yoli", &Sozlama::adb_yoli},
    {"scrcpy_yoli", &Sozlama::scrcpy_yoli},
    {"zaxira_ildizi", &Sozlama::zaxira_ildizi},
    {"emulator_yoli", &Sozlama::emulator_yoli},
    {"nusxa_id", &Sozlama::nusxa_id},
}};

// Null is an absent field, a string its text; any other type spoils the file.
bool maydon_qiymati(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

std::optional<Sozlama> tahlil(std::string_view matn) {
  std::vector<std::string> kalitlar;
  // parse_strict also fills kalitlar with the keys as they appear in the text, which the duplicate
  // check below reads.
  const auto doc = json::parse_strict(matn, &kalitlar);
  if (!doc) return std::nullopt;
  Sozlama s;
  if (doc->is_array()) {
    if (doc->size() != kMaydonlar.size()) return std::nullopt;
    for (size_t i = 0; i < kMaydonlar.size(); ++i) {
      if (!maydon_qiymati((*doc)[i], s.*kMaydonlar[i].second)) return std::nullopt;
    }
    return s;
  }
  if (!doc->is_object()) return std::nullopt;
  std::set<std::string_view> korilgan;
  // Only the five known names are checked for repeats; other keys are ignored here and below.
  for (const auto& k : kalitlar) {
    for (const auto& [nom, maydon] : kMaydonlar) {
      if (k == nom && !korilgan.insert(nom).second) return std::nullopt;
    }
  }
  // A key missing from the object leaves its field empty, the same as null.
  for (const auto& [nom, maydon] : kMaydonlar) {
    if (auto it = doc->find(nom); it != doc->end() && !maydon_qiymati(*it, s.*maydon)) {
      return std::nullopt;
    }
  }
  return s;
}

std::string fayl_matni(const Sozlama& s) {
  std::string out = "{\n";
  for (size_t i = 0; i < kMaydonlar.size(); ++i) {
    const auto& [nom, maydon] = kMaydonlar[i];
    const auto& v = s.*maydon;
    // A present value goes through the JSON writer so the path is written as a JSON string
    // literal; an absent field is written as null, e.g. "adb_yoli": null.
    out += text::fill("  \"{}\": {}", {nom, v ? json::write_compact(Json(*v)) : "null"});
    // No comma follows the last key, keeping the text valid for parse_strict.
    out += i + 1 < kMaydonlar.size() ? ",\n" : "\n";
  }
  return out + "}";
}

}  // namespace

std::string sozlama_yoli() {
  // Lookup order is APPDATA, then XDG_CONFIG_HOME, then HOME plus "/.config", and the current
  // folder when none is set; with only HOME=/home/u the file sits in kelvor inside
  // /home/u/.config.
  std::string asos = ".";
  if (auto v = env::get("APPDATA")) {
    asos = *v;
  } else if (auto x = env::get("XDG_CONFIG_HOME")) {
    asos = *x;
  } else if (auto h = env::get("HOME")) {
    asos = *h + "/.config";
  }
  return path::join(path::join(asos, "kelvor"), "sozlama.json");
}

Sozlama sozlama_oqi() {
  const auto matn = fs::read_file(sozlama_yoli());
  // Bytes that are not valid UTF-8 are refused before parsing, just like a missing file.
  if (!matn || !text::is_valid_utf8(*matn)) return {};
  return tahlil(*matn).value_or(Sozlama{});
}

std::expected<void, std::string> sozlama_yoz(const Sozlama& s) {
  const std::string yol = sozlama_yoli();
  // A path with no parent needs no folder created.
  if (auto papka = path::parent(yol)) {
    if (auto r = fs::create_folders(*papka); !r) {
      return std::unexpected(text::fill("Papka yaratilmadi: {}", {r.error()}));
    }
  }
  // Replacing instead of truncating in place: a failed write must not leave
  // a half-written file that would read as empty settings.
  if (auto r = fs::write_file_replacing(yol, fayl_matni(s)); !r) {
    return std::unexpected(text::fill("Sozlama saqlanmadi: {}", {r.error()}));
  }
  return {};
}

std::string zaxira_ildizini_oq() { return sozlama_oqi().zaxira_ildizi.value_or(""); }

}  // namespace kelvor
