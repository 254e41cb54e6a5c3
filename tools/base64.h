// Standard base64 decoding, for raw bytes carried inside JSON test and driver
// requests. Header-only so that the unsanitized fake tool can use it too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

// Stops at the first "="; any other character outside the alphabet fails.
inline std::optional<std::string> base64_decode(std::string_view in) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : in) {
    if (c == '=') break;
    const size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace kelvor
