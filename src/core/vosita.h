// The tools' status, and the commands that set a tool's path.
#pragma once

#include <expected>
#include <string>

#include "core/json.h"

namespace kelvor {

struct VositaHolati {
  bool topildi = false;
  std::string yol;
  std::string manba;
  std::string versiya;
};
void to_json(Json& j, const VositaHolati& v);

// Each asks the tool that discovery finds for its version.
VositaHolati adb_holati();
VositaHolati scrcpy_holati();
VositaHolati emulator_holati();
std::expected<VositaHolati, std::string> adb_yolini_belgila(const std::string& yol);
std::expected<VositaHolati, std::string> scrcpy_yolini_belgila(const std::string& yol);
std::expected<VositaHolati, std::string> emulator_yolini_belgila(const std::string& yol);
// The emulator check: its version text, or an error text.
std::expected<std::string, std::string> vosita_tekshir(const std::string& yol);

}  // namespace kelvor
