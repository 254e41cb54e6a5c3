/*
 * Table tests for the path helpers join and parent. Each case is run under a given Style, so the
 * same inputs show which characters windows and posix treat as separators.
 */
#include "core/path.h"

#include <gtest/gtest.h>

namespace kelvor::path {
namespace {

// Windows style takes either slash as an existing trailing separator and otherwise adds a
// backslash. Posix style counts only '/', so "a\\" joined with "b" gains a slash and gives
// "a\\/b". An empty base yields the component alone.
TEST(Join, PutsOneSeparatorUnlessTheBaseEndsInOne) {
  struct Case {
    std::string base, comp, out;
    Style style;
  } cases[] = {
      {"", "kelvor", "kelvor", Style::windows},
      {"C:\\Users", "kelvor", "C:\\Users\\kelvor", Style::windows},
      {"C:\\", "a", "C:\\a", Style::windows},
      {"h/.config", "kelvor", "h/.config\\kelvor", Style::windows},
      {"h/.config/", "kelvor", "h/.config/kelvor", Style::windows},
      {"", "kelvor", "kelvor", Style::posix},
      {"/home/u", "a", "/home/u/a", Style::posix},
      {"/", "a", "/a", Style::posix},
      {"a\\", "b", "a\\/b", Style::posix},
  };
  for (const auto& c : cases) EXPECT_EQ(join(c.base, c.comp, c.style), c.out);
}

// parent gives nullopt for a root or an empty input and an empty string for a bare name. Under
// posix, trailing and doubled slashes are skipped, so "a//b/" gives "a". A backslash is an
// ordinary character there.
TEST(Parent, IsThePathWithoutItsLastComponent) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
    Style style;
  } cases[] = {
      {"C:\\Sdk\\platform-tools\\adb.exe", "C:\\Sdk\\platform-tools", Style::windows},
      {"D:\\adb.exe", "D:\\", Style::windows},
      {"D:\\", std::nullopt, Style::windows},
      {"adb", "", Style::windows},
      {"", std::nullopt, Style::windows},
      {"a/b\\c", "a/b", Style::windows},
      {"/opt/sdk/platform-tools/adb", "/opt/sdk/platform-tools", Style::posix},
      {"/adb", "/", Style::posix},
      {"/", std::nullopt, Style::posix},
      {"adb", "", Style::posix},
      {"", std::nullopt, Style::posix},
      {"a//b/", "a", Style::posix},
      {"a\\b", "", Style::posix},
  };
  // The input is streamed into the failure message so a broken case can be told apart from the
  // others.
  for (const auto& c : cases) EXPECT_EQ(parent(c.in, c.style), c.out) << c.in;
}

}  // namespace
}  // namespace kelvor::path
