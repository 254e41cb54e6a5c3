// Android emulator images: listing them and starting one.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

// The names the emulator prints for -list-avds; lines holding a blank are
// not names.
std::expected<std::vector<std::string>, std::string> avd_royxati();
std::vector<std::string> avd_nomlari(std::string_view chiqish);

// Starts the image (wiped first when tozalash) and lets it boot on its own.
std::expected<std::string, std::string> emulator_ishga_tushir(const std::string& avd,
                                                              bool tozalash);

}  // namespace kelvor
