/*
 * Exercises the strict JSON reader and the compact writer: which texts the reader refuses, how it
 * resolves and reports repeated keys, and exactly which characters the writer escapes or passes
 * through unchanged.
 */
#include "core/json.h"

#include <gtest/gtest.h>

namespace kelvor::json {
namespace {

TEST(ParseStrict, RefusesWhatTheStrictReaderRefuses) {
  // 127 nested arrays parse and 128 do not, so the depth limit lies between them; the later case
  // with open brackets inside a quoted string must not count toward that limit.
  const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  const std::string deep_bad = std::string(128, '[') + std::string(128, ']');
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{}", true},       {" \t\r\n[1] \n", true}, {"\xEF\xBB\xBF{}", false},
      {"{} {}", false},   {"{\"a\":1,}", false},   {"// c\n{}", false},
      {"{/*c*/}", false}, {"\f{}", false},         {"", false},
      {deep_ok, true},    {deep_bad, false},       {"[\"[[[[\"]", true},
      {"'a'", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_strict(c.text).has_value(), c.ok) << c.text;
}

TEST(ParseStrict, RepeatedKeyKeepsTheLastValueAndIsReported) {
  std::vector<std::string> keys;
  auto v = parse_strict(R"({"a":1,"b":{"a":3},"a":2})", &keys);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 2);
  // Every object key is reported in reading order, including the nested b.a and the repeated a,
  // not only the distinct top-level keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a"}));
}

TEST(WriteCompact, EscapesOnlyWhatJsonNeeds) {
  Json v = Json::object();
  v["s"] = std::string("q\"b\\/\x7f\x01\x1f\b\t\n\f\r — «ok» 😀");
  v["n"] = nullptr;
  v["t"] = true;
  v["u"] = 18446744073709551615ull;
  EXPECT_EQ(write_compact(v),
            "{\"s\":\"q\\\"b\\\\/\x7f\\u0001\\u001f\\b\\t\\n\\f\\r — «ok» 😀\",\"n\":null,"
            "\"t\":true,\"u\":18446744073709551615}");
}

}  // namespace
}  // namespace kelvor::json
