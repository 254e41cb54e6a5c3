// The device's screen: one screenshot saved as PNG, or scrcpy mirroring it.
#pragma once

#include <expected>
#include <string>

namespace kelvor {

// Saves the screen as ekran.png (or ekran-<n>.png, the first free n from 2)
// in the folder and gives the file's path.
std::expected<std::string, std::string> ekran_surati(const std::string& serial,
                                                     const std::string& papka);

// Starts scrcpy for the device and lets it run on its own.
std::expected<std::string, std::string> scrcpy_ishga_tushir(const std::string& serial,
                                                            bool faqat_korish);

}  // namespace kelvor
