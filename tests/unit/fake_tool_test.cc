// The fake tool's own answers, where the device tests rely on their sizes.
#include <gtest/gtest.h>

#include "core/process.h"
#include "support.h"

namespace kelvor {
namespace {

TEST(FakeTool, RepeatsTheTextExactlyCountTimes) {
  struct Case {
    std::string text;
    long long count;
    std::string expected;
  };
  const std::string mib(1 << 20, 'm');
  const std::vector<Case> cases = {
      {"ab", 3, "ababab"},
      {"ab", 0, ""},
      {"", 5, ""},
      {mib + "x", 2, mib + "x" + mib + "x"},
      {"xyz", (1 << 20) / 3 + 2,
       [] {
         std::string s;
         for (int i = 0; i < (1 << 20) / 3 + 2; ++i) s += "xyz";
         return s;
       }()},
  };
  test::Sandbox box;
  test::FakeTool tool(box.bin(), "tool");
  for (const auto& c : cases) {
    tool.scenario(Json{{"default", {{"stdout_repeat", {{"text", c.text}, {"count", c.count}}}}}});
    const auto r = process::run(tool.path(), {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, 0) << c.text.size() << " x " << c.count;
    EXPECT_EQ(r->out.size(), c.expected.size()) << c.text.size() << " x " << c.count;
    EXPECT_TRUE(r->out == c.expected) << c.text.size() << " x " << c.count;
  }
}

// Each run's line names its pid, so that a test can end a run it holds; the
// argument lists read as before.
TEST(FakeTool, LogsEachRunWithItsPid) {
  test::Sandbox box;
  test::FakeTool tool(box.bin(), "tool");
  // The shell tells its pid, then becomes the tool under the same pid.
  const auto r = process::run("/bin/sh", {"-c", "echo $$; exec \"$0\" a b", tool.path()});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->exit_code, 0) << r->err;
  const Json line = Json::parse(test::read(tool.path() + ".log"));
  EXPECT_EQ(line["pid"], std::stoi(r->out));
  EXPECT_EQ(tool.calls(), (std::vector<std::vector<std::string>>{{"a", "b"}}));
}

// A rule with "after" answers only once an earlier run got those arguments,
// as a device does after a command changed it.
TEST(FakeTool, ARuleAfterARunAnswersOnlyOnceThatRunCame) {
  test::Sandbox box;
  test::FakeTool tool(box.bin(), "tool",
                      Json{{"rules",
                            {{{"args", {"list"}}, {"after", {"install"}}, {"stdout", "after\n"}},
                             {{"args", {"list"}}, {"stdout", "before\n"}}}}});
  const auto run = [&](const std::string& arg) {
    const auto r = process::run(tool.path(), {arg});
    EXPECT_TRUE(r) << r.error();
    return r ? r->out : "";
  };
  // Its own run does not count: "install" matches no rule of its own.
  EXPECT_EQ(run("list"), "before\n");
  EXPECT_EQ(run("install"), "");
  EXPECT_EQ(run("list"), "after\n");
}

}  // namespace
}  // namespace kelvor
