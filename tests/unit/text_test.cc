/*
 * Checks the text helpers of core/text.h with table-driven cases: trimming of Unicode white space
 * and blank detection, line splitting, lossy UTF-8 decoding, full Unicode lower-casing and
 * case-insensitive search, alphanumeric classification and placeholder filling. Each test stands
 * alone and pairs inputs with the exact output expected.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace kelvor::text {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t a b \r\n", "a b"},
      {"\u00A0x\u3000", "x"},
      {"\u2000\u200A\u2028\u2029\u202F\u205F\u0085\u1680y", "y"},
      {"\u200Bz\u200B", "\u200Bz\u200B"},  // zero-width space is not White_Space
      {"\x0B\x0C"
       "q",
       "q"},
      {"o\xC2", "o\xC2"},  // a broken tail is kept, not eaten
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.out) << c.in;
    EXPECT_EQ(is_blank(c.in), c.out.empty());
  }
}

TEST(Lines, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(lines(""), V{});
  // A lone "\n" gives one empty line but "" gives none, because a final line feed closes a line
  // rather than opening another.
  EXPECT_EQ(lines("\n"), V{""});
  EXPECT_EQ(lines("a\r\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(lines("a\n\nb"), (V{"a", "", "b"}));
  // A carriage return counts only right before a line feed; elsewhere, even at the very end, it
  // stays in the line, so "a\rb\r" is one line.
  EXPECT_EQ(lines("a\rb\r"), (V{"a\rb\r"}));
}

TEST(DecodeLossy, ValidTextMovedInKeepsItsBuffer) {
  // Long enough to live on the heap, like any tool output worth the care.
  const std::string valid = std::string(1 << 20, 'a') + "\u2014";
  for (const std::string& in : {valid, valid + "\xFF"}) {
    std::string moved = in;
    const char* buffer = moved.data();
    const std::string out = decode_lossy(std::move(moved));
    // The buffer address is kept only for valid input: valid text moved in comes back without a
    // copy, while the "\xFF" variant needs new storage for the replacement character.
    EXPECT_EQ(out.data() == buffer, in == valid);
    EXPECT_EQ(out, in == valid ? valid : valid + "\uFFFD");
  }
}

TEST(DecodeLossy, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xE2\x82", "\uFFFD"},  // truncated three-byte sequence: one subpart
      {"\xE2\x82"
       "A",
       "\uFFFD"
       "A"},
      {"\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"},  // overlong lead: each byte alone
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"ok\xE2\x80\x94", "ok\u2014"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_lossy(c.in), c.out);
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_TRUE(is_valid_utf8("\u00E9\U0001F600"));
}

TEST(CaseInsensitive, UsesFullUnicodeLowerCasing) {
  EXPECT_EQ(to_lower("INSTALL_FAILED"), "install_failed");
  // "İ" lowers to "i" plus a combining dot above (the full mapping, not a one-to-one one), so the
  // lowered text is longer in bytes than the input.
  EXPECT_EQ(to_lower("ÇİŞ Ўзбек"), "çi̇ş ўзбек");
  EXPECT_TRUE(contains_ci("Failure [INSTALL_FAILED_VERSION_DOWNGRADE]", "install_failed_version"));
  EXPECT_TRUE(contains_ci("anything", ""));
  EXPECT_FALSE(contains_ci("abc", "abd"));
}

TEST(Alphanumeric, LettersOfEveryScriptAndNumbers) {
  for (char32_t c : {U'a', U'Z', U'7', U'ж', U'ʻ', U'ʼ', U'Ⅻ', U'½', U'٣'}) {
    EXPECT_TRUE(is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'\'', U'/', U'\\', U':', U'?', U' ', U'-', U'€', U'😀'}) {
    EXPECT_FALSE(is_alphanumeric(c)) << static_cast<unsigned>(c);
  }
}

TEST(Fill, PlacesValuesInOrder) {
  EXPECT_EQ(fill("a {} b {}", {"1", "2"}), "a 1 b 2");
  // Values are not filled again: placeholders come from the template only, so a first value of
  // "{}" followed by "x" gives "{}x".
  EXPECT_EQ(fill("{}{}", {"{}", "x"}), "{}x");
  EXPECT_EQ(fill("none", {}), "none");
}

}  // namespace
}  // namespace kelvor::text
