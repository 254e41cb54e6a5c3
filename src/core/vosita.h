// Finding, checking and running the outside tools: adb, scrcpy, the emulator.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/json.h"

namespace kelvor {

struct VositaYoli {
  std::string yol;
  std::string manba;
};

struct VositaHolati {
  bool topildi = false;
  std::string yol;
  std::string manba;
  std::string versiya;
};
void to_json(Json& j, const VositaHolati& v);

// Discovery: never fails; the bare name with "PATH" when nothing is found.
VositaYoli adb_top();
VositaYoli scrcpy_top();
VositaYoli emulator_top();
std::string adb_yoli_ol();

// The runner: adb's standard output, or one error text.
std::expected<std::string, std::string> adb_bajar(const std::vector<std::string>& args);
// The same for one device ("-s", serial, args...); a blank serial is refused.
std::expected<std::string, std::string> qurilmada_bajar(const std::string& serial,
                                                        const std::vector<std::string>& args);

// Tool status and path-setting commands.
VositaHolati adb_holati();
VositaHolati scrcpy_holati();
VositaHolati emulator_holati();
std::expected<VositaHolati, std::string> adb_yolini_belgila(const std::string& yol);
std::expected<VositaHolati, std::string> scrcpy_yolini_belgila(const std::string& yol);
std::expected<VositaHolati, std::string> emulator_yolini_belgila(const std::string& yol);
// The emulator check: its version text, or an error text.
std::expected<std::string, std::string> vosita_tekshir(const std::string& yol);

}  // namespace kelvor
