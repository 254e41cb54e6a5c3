/*
 * Provides UTF-8 decoding, encoding and validation built on one strict sequence checker, plus
 * trimming, line splitting, lower-casing, character classes and placeholder filling.
 * valid_sequence decides what counts as a well-formed sequence and invalid_subpart how far to skip
 * past a bad one. is_valid_utf8, decode_lossy, to_u32 and trim all walk bytes through these two,
 * so they agree on what is valid. Lower-casing and the alphanumeric test use ICU.
 */
#include "core/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelvor::text {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Length of the valid sequence starting at s[i], or 0 when it is not valid.
// Also yields the code point.
size_t valid_sequence(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t need;
  // lo and hi bound only the second byte: they are narrowed for E0 and F0 to reject overlong
  // forms, for ED to reject surrogates and for F4 to stay at or below U+10FFFF, then reset to
  // 80..BF for later bytes.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Reached for a continuation byte used as a lead and for C0, C1 and F5..FF, none of which
    // starts a valid sequence.
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end of the text is invalid and is never read past.
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // Example: C3 A9 starts with cp = 3, then (3 << 6) | 0x29 = 0xE9, with length 2.
    cp = (cp << 6) | (b & 0x3F);
  }
  return need + 1;
}

// Length of the maximal subpart of an ill-formed sequence at s[i] (at least 1).
size_t invalid_subpart(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  // Counts the lead plus the continuation bytes that fit before the first misfit; for E0 A0 41
  // that is 2, so 41 is then read on its own.
  size_t k = 1;
  for (; k <= need && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
  }
  return k;
}

}  // namespace

// Callers pass a valid code point; the byte count follows from its range alone, e.g. 0xE9 becomes
// C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  char32_t cp;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = valid_sequence(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string decode_lossy(std::string bytes) {
  // Valid bytes come back as the buffer they came in: a large tool output
  // is never held twice. Otherwise the text is sized first and allocated once.
  const std::string_view in = bytes;
  size_t size = 0;
  bool valid = true;
  char32_t cp;
  for (size_t i = 0; i < in.size();) {
    if (const size_t n = valid_sequence(in, i, cp); n != 0) {
      size += n;
      i += n;
    } else {
      // Each bad subpart becomes a three-byte replacement, which the second pass writes.
      size += 3;
      valid = false;
      i += invalid_subpart(in, i);
    }
  }
  if (valid) return bytes;
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < in.size();) {
    if (const size_t n = valid_sequence(in, i, cp); n != 0) {
      out.append(in.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += invalid_subpart(in, i);
    }
  }
  return out;
}

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  char32_t cp;
  for (size_t i = 0; i < utf8.size();) {
    if (const size_t n = valid_sequence(utf8, i, cp); n != 0) {
      out += cp;
      i += n;
    } else {
      // Follows the same replacement rule as decode_lossy, giving one code point per maximal bad
      // subpart.
      out += U'\uFFFD';
      i += invalid_subpart(utf8, i);
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  // Walk code points from the front and from the back; trimming never needs
  // to decode the middle.
  size_t start = 0;
  char32_t cp;
  while (start < s.size()) {
    const size_t n = valid_sequence(s, start, cp);
    // An invalid byte stops trimming just as a non-space does.
    if (n == 0 || !is_white_space(cp)) break;
    start += n;
  }
  size_t end = s.size();
  while (end > start) {
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    const size_t n = valid_sequence(s, b, cp);
    // Trims only when the sequence at b ends exactly at end, so a broken tail is kept rather than
    // split.
    if (n != end - b || !is_white_space(cp)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  // An empty input gives no lines, and a final "\n" adds no empty line: "a\r\nb\n" gives "a" and
  // "b", while "a\n\nb" gives "a", "" and "b".
  while (pos < s.size()) {
    const size_t nl = s.find('\n', pos);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(pos));
      break;
    }
    size_t end = nl;
    // The end > pos test keeps a line that is only "\n" from reaching back before pos.
    if (end > pos && s[end - 1] == '\r') --end;
    out.push_back(s.substr(pos, end - pos));
    pos = nl + 1;
  }
  return out;
}

std::string to_lower(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool contains_ci(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  // Full lower-casing can change lengths, so the needle is searched in the lowered haystack, not
  // by position in the original.
  return to_lower(haystack).find(to_lower(needle)) != std::string::npos;
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto it = values.begin();
  size_t pos = 0;
  while (true) {
    const size_t at = pattern.find("{}", pos);
    // Stops at whichever runs out first: extra "{}" stay in the text and extra values are dropped,
    // so fill("{}-{}", {"a"}) is "a-{}".
    if (at == std::string_view::npos || it == values.end()) break;
    out.append(pattern.substr(pos, at - pos));
    out.append(*it++);
    // Scanning resumes after the placeholder, so a "{}" inside an inserted value is never filled.
    pos = at + 2;
  }
  out.append(pattern.substr(pos));
  return out;
}

}  // namespace kelvor::text
