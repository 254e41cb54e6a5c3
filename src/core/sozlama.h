// The settings record and its file, sozlama.json.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace kelvor {

struct Sozlama {
  std::optional<std::string> adb_yoli;
  std::optional<std::string> scrcpy_yoli;
  std::optional<std::string> zaxira_ildizi;
  std::optional<std::string> emulator_yoli;
  std::optional<std::string> nusxa_id;
};

// Full path of the settings file, worked out afresh on every call.
std::string sozlama_yoli();

// Never fails: any problem reads as the empty settings.
Sozlama sozlama_oqi();

// "Papka yaratilmadi: {}" or "Sozlama saqlanmadi: {}" on failure.
std::expected<void, std::string> sozlama_yoz(const Sozlama& s);

// Command: the saved backup root, "" when none.
std::string zaxira_ildizini_oq();

}  // namespace kelvor
