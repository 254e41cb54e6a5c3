// Text helpers shared by every module: UTF-8 in std::string throughout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvor::text {

// Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes Unicode white space at both ends.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);

// Lines of tool output: split at "\n", a "\r" right before it goes too, and
// a non-empty rest after the last line feed is a line.
std::vector<std::string_view> lines(std::string_view s);

bool is_valid_utf8(std::string_view bytes);

// Bytes taken as UTF-8, each maximal invalid subpart replaced by U+FFFD.
// Valid bytes moved in come back in the same buffer, without a copy.
std::string decode_lossy(std::string bytes);

// Code points of valid UTF-8 (use decode_lossy first for outside bytes).
std::u32string to_u32(std::string_view utf8);
void append_utf8(std::string& out, char32_t c);

// Unicode full lower-case mapping.
std::string to_lower(std::string_view s);

// Case-insensitive containment after lower-casing both; an empty needle is
// found everywhere.
bool contains_ci(std::string_view haystack, std::string_view needle);

// ASCII letter or digit, Unicode Alphabetic, or general category Nd, Nl, No.
bool is_alphanumeric(char32_t c);

// "{}" placeholders filled in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace kelvor::text
