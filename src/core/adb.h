// Running adb: its standard output, or one error text.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kelvor {

// With the adb that discovery finds now.
std::expected<std::string, std::string> adb_bajar(const std::vector<std::string>& args);
// With an adb found beforehand, so that the path a caller reports is the one run.
std::expected<std::string, std::string> adb_bilan_bajar(const std::string& adb,
                                                        const std::vector<std::string>& args);
// For one device ("-s", serial, args...); a blank serial is refused.
std::expected<std::string, std::string> qurilmada_bajar(const std::string& serial,
                                                        const std::vector<std::string>& args);

}  // namespace kelvor
