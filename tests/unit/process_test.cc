#include "core/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support.h"

namespace kelvor::process {
namespace {

TEST(Run, CapturesBothStreamsAndTheExitCode) {
  auto r = run("/bin/sh", {"-c", "printf 'out\\n'; printf 'err' >&2; exit 3"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit_code, 3);
}

TEST(Run, DrainsBothPipesSoALargeOutputNeverStalls) {
  // 4 MiB on each stream, written alternately: a runner that read one pipe
  // to its end before the other would deadlock here.
  auto r = run("/bin/sh", {"-c",
                           "for i in 1 2 3 4; do head -c 1048576 /dev/zero; "
                           "head -c 1048576 /dev/zero >&2; done"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), 4u << 20);
  EXPECT_EQ(r->err.size(), 4u << 20);
}

TEST(Run, StandardInputIsTheNullDevice) {
  auto r = run("/bin/sh", {"-c", "cat; echo done"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "done\n");
}

TEST(Run, ArgumentsArriveUnchangedAndTheWorkingFolderIsUsed) {
  test::TempDir d;
  auto r =
      run("/bin/sh", {"-c", "pwd; printf '[%s]' \"$@\"", "sh", "a b", "'\"", "", "$x;"}, d.path());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, std::filesystem::canonical(d.path()).string() + "\n[a b]['\"][][$x;]");
}

TEST(Run, DescribesStartFailures) {
  test::TempDir d;
  test::Sandbox box;
  EXPECT_EQ(run("no-such-program-kelvor", {}).error(), "program not found");
  EXPECT_EQ(run(d / "missing", {}).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(run(d.path(), {}).error(), "Permission denied (os error 13)");
  EXPECT_EQ(run("/bin/true", {}, d / "missing").error(), "No such file or directory (os error 2)");
}

TEST(FindProgram, LooksThroughNonEmptyPathEntriesInOrder) {
  test::Sandbox box;
  test::TempDir a, b;
  test::FakeTool first(a.path(), "tool-k");
  test::FakeTool second(b.path(), "tool-k");
  box.env().set("PATH", "::" + a.path() + ":" + b.path());
  EXPECT_EQ(find_program("tool-k").value(), first.path());
  EXPECT_EQ(find_program("./x/y").value(), "./x/y");
  EXPECT_EQ(find_program("").error(), "program not found");
}

bool has_zombie_child() {
  int status;
  return ::waitpid(-1, &status, WNOHANG) > 0;
}

TEST(StartDetached, LeavesNoZombieAndRunsInTheGivenFolder) {
  test::TempDir d;
  ASSERT_TRUE(start_detached("/bin/sh", {"-c", "pwd > out.txt"}, d.path(), Stdio::null));
  for (int i = 0; i < 100 && test::read(d / "out.txt").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(test::read(d / "out.txt"), std::filesystem::canonical(d.path()).string() + "\n");
  EXPECT_FALSE(has_zombie_child());
}

TEST(StartDetached, ReportsAProgramThatCannotBeStarted) {
  test::TempDir d;
  test::Sandbox box;
  EXPECT_EQ(start_detached("no-such-program-kelvor", {}, {}, Stdio::inherit).error(),
            "program not found");
  EXPECT_EQ(start_detached(d.path(), {}, {}, Stdio::inherit).error(),
            "Permission denied (os error 13)");
  EXPECT_EQ(start_detached("/bin/true", {}, d / "nope", Stdio::inherit).error(),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(has_zombie_child());
}

TEST(WorkingFolder, ARelativeProgramIsFoundFromTheCallersFolder) {
  test::TempDir here, elsewhere;
  test::FakeTool tool(here / "sub", "tool-k");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(here.path());
  const auto started = run("sub/tool-k", {"a"}, elsewhere.path());
  const auto detached = start_detached("sub/tool-k", {"b"}, elsewhere.path(), Stdio::null);
  std::filesystem::current_path(saved);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(detached) << detached.error();
  for (int i = 0; i < 100 && tool.calls().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string folder = std::filesystem::canonical(elsewhere.path()).string();
  EXPECT_EQ(tool.calls(), (std::vector<std::vector<std::string>>{{"a"}, {"b"}}));
  EXPECT_EQ(tool.folders(), (std::vector<std::string>{folder, folder}));
}

}  // namespace
}  // namespace kelvor::process
