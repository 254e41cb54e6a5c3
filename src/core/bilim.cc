/*
 * Loads the knowledge base by trying bilim.json in the settings file's folder, then in the
 * executable's folder, then the embedded copy. bilim_royxati reads one list of texts out of it and
 * reloads the files on each call.
 */
#include "core/bilim.h"

#include <optional>

#include "core/env.h"
#include "core/fs.h"
#include "core/path.h"
#include "core/sozlama.h"
#include "core/text.h"

namespace kelvor {

namespace {

// A candidate counts only if it reads, is valid UTF-8 and parses strictly; any failure moves on to
// the next folder.
std::optional<Json> fayldan(const std::string& yol) {
  const auto matn = fs::read_file(yol);
  if (!matn || !text::is_valid_utf8(*matn)) return std::nullopt;
  return json::parse_strict(*matn);
}

}  // namespace

Json bilim_yukla() {
  std::vector<std::string> nomzodlar;
  if (auto papka = path::parent(sozlama_yoli())) nomzodlar.push_back(*papka);
  if (auto exe = env::executable_path()) {
    if (auto papka = path::parent(*exe)) nomzodlar.push_back(*papka);
  }
  for (const auto& papka : nomzodlar) {
    if (auto doc = fayldan(path::join(papka, "bilim.json"))) return *std::move(doc);
  }
  return json::parse_strict(embedded_bilim()).value_or(Json());
}

std::vector<std::string> bilim_royxati(std::string_view bolim, std::string_view kalit) {
  const Json doc = bilim_yukla();
  const Json* v = &doc;
  // Steps through bolim, then kalit. A non-object or a missing key at either step gives an empty
  // list, and items in the list that are not strings are dropped.
  for (const auto k : {bolim, kalit}) {
    if (!v->is_object()) return {};
    auto it = v->find(k);
    if (it == v->end()) return {};
    v = &*it;
  }
  std::vector<std::string> out;
  if (!v->is_array()) return out;
  for (const auto& item : *v) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace kelvor
