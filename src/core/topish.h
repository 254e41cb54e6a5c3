// Finding the outside tools: adb, scrcpy, the emulator.
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

struct VositaYoli {
  std::string yol;
  std::string manba;
};

// The source named for a path the technician saved.
inline constexpr std::string_view kSaqlanganSozlama = "saqlangan sozlama";

// Never fails: the bare name with "PATH" when nothing is found.
VositaYoli adb_top();
VositaYoli scrcpy_top();
VositaYoli emulator_top();
std::string adb_yoli_ol();

}  // namespace kelvor
