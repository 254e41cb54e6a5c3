// Running adb: its standard output, or one error text.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

// With the adb that discovery finds now.
std::expected<std::string, std::string> adb_bajar(const std::vector<std::string>& args);
// With an adb found beforehand, so that the path a caller reports is the one run.
std::expected<std::string, std::string> adb_bilan_bajar(const std::string& adb,
                                                        const std::vector<std::string>& args);
// adb's words trimmed, or the text of a failure that said nothing: for the
// answers whose words, not the exit status, tell a failure.
std::string adb_sozlari(std::string_view out);
// For one device ("-s", serial, args...); a blank serial is refused.
std::expected<std::string, std::string> qurilmada_bajar(const std::string& serial,
                                                        const std::vector<std::string>& args);

}  // namespace kelvor
