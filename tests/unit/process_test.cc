/*
 * Tests for the process helpers: run waits for a child and captures its standard output, standard
 * error and exit code; start_detached launches without waiting; find_program searches PATH.
 * Several tests use test::Sandbox and test::FakeTool from support.h. These set PATH and record
 * every call and working folder of a fake program. Error texts are compared exactly, so the
 * wording of system errors as "text (os error N)" is part of what is checked.
 */
#include "core/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "core/fs.h"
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
  // 4u << 20 is 4 × 1,048,576 = 4,194,304 bytes, the four 1 MiB chunks that each stream received.
  EXPECT_EQ(r->out.size(), 4u << 20);
  EXPECT_EQ(r->err.size(), 4u << 20);
}

TEST(Run, StandardInputIsTheNullDevice) {
  // cat reads standard input to its end; from the null device it gets end of file at once, so
  // nothing comes before "done".
  auto r = run("/bin/sh", {"-c", "cat; echo done"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "done\n");
}

TEST(Run, ArgumentsArriveUnchangedAndTheWorkingFolderIsUsed) {
  test::TempDir d;
  // sh -c takes the word after the script as $0, so "sh" fills it and the four remaining words
  // become $@. printf brackets each one, which shows a space, quotes, an empty string and "$x;"
  // each arriving as one unchanged argument.
  auto r =
      run("/bin/sh", {"-c", "pwd; printf '[%s]' \"$@\"", "sh", "a b", "'\"", "", "$x;"}, d.path());
  ASSERT_TRUE(r);
  // The canonical form is compared because the temporary folder's path may pass through a symbolic
  // link that pwd resolves.
  EXPECT_EQ(r->out, std::filesystem::canonical(d.path()).string() + "\n[a b]['\"][][$x;]");
}

TEST(Run, DescribesStartFailures) {
  test::TempDir d;
  test::Sandbox box;
  // A bare name missing from PATH gets the runner's own text. System failures keep the system's
  // error text with its number: a missing program path is ENOENT (2), a folder is EACCES (13), and
  // a missing working folder is also ENOENT.
  EXPECT_EQ(test::error_of(run("no-such-program-kelvor", {})), "program not found");
  EXPECT_EQ(test::error_of(run(d / "missing", {})), "No such file or directory (os error 2)");
  EXPECT_EQ(test::error_of(run(d.path(), {})), "Permission denied (os error 13)");
  EXPECT_EQ(test::error_of(run("/bin/true", {}, d / "missing")),
            "No such file or directory (os error 2)");
}

// The read end of the runner's standard-output pipe, and a folder to put in
// its place: reading a folder fails.
int output_pipe = -1;
int folder_fd = -1;

// Runs in the test process as the SIGUSR1 handler. dup2 puts the open folder under the pipe's
// descriptor number, so the runner's next read on that number fails with EISDIR (21).
void spoil_output_pipe(int) { ::dup2(folder_fd, output_pipe); }

TEST(Run, AReadThatFailsEndsInTheSystemsErrorNotInCutOutput) {
  test::TempDir d;
  folder_fd = ::open(d.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder_fd, 0);
  // The runner's pipes take the lowest free descriptors, standard output's
  // read end first.
  output_pipe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(output_pipe);
  // The previous action is saved and restored right after run, so this handler never outlives the
  // test. The /dev/null open and close above only learn the lowest free descriptor number.
  struct sigaction spoil = {}, saved = {};
  spoil.sa_handler = spoil_output_pipe;
  ::sigaction(SIGUSR1, &spoil, &saved);
  // The child has printed a first part when it makes the runner's next read
  // fail; what follows would otherwise arrive as the rest of the output.
  auto r = run("/bin/sh", {"-c", "echo first; kill -USR1 $PPID; echo second"});
  ::sigaction(SIGUSR1, &saved, nullptr);
  ::close(folder_fd);
  // The result must be an error rather than "first\n" alone; if it is not, the streamed r->out
  // shows what was read.
  ASSERT_FALSE(r) << r->out;
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  // A pid from waitpid with WNOHANG would mean a finished child was left unreaped, so the runner
  // must wait for its child even when a read fails.
  EXPECT_FALSE(::waitpid(-1, nullptr, WNOHANG) > 0);  // the child was reaped
}

// Each case hides a NUL byte in a different input, which a C string would silently cut. Both run
// and start_detached must refuse with fs::nul_error(), and the fake tool must record no call at
// all.
TEST(Nul, NothingStartsWhenTheProgramAnArgumentOrTheFolderHoldsOne) {
  test::Sandbox box;
  test::FakeTool tool(box.bin(), "tool-k");
  const std::string nul(1, '\0');
  // Cut at the NUL, each would start the tool in an existing folder.
  const struct {
    std::string name, program;
    std::vector<std::string> args;
    std::optional<std::string> folder;
  } cases[] = {
      {"path", tool.path() + nul + "x", {}, {}},
      {"bare name", "tool-k" + nul + "x", {}, {}},
      {"argument", tool.path(), {"ok", "S1" + nul + "-rest"}, {}},
      {"folder", tool.path(), {}, box.dir().path() + nul + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::error_of(run(c.program, c.args, c.folder)), fs::nul_error());
    EXPECT_EQ(test::error_of(start_detached(c.program, c.args, c.folder, Stdio::null)),
              fs::nul_error());
  }
  EXPECT_EQ(test::error_of(find_program("tool-k" + nul)), fs::nul_error());
  EXPECT_TRUE(tool.calls().empty());
}

TEST(FindProgram, LooksThroughNonEmptyPathEntriesInOrder) {
  test::Sandbox box;
  test::TempDir a, b;
  test::FakeTool first(a.path(), "tool-k");
  test::FakeTool second(b.path(), "tool-k");
  // PATH begins with two empty entries that must be skipped, then lists a before b, so the first
  // fake tool is the one found.
  box.env().set("PATH", "::" + a.path() + ":" + b.path());
  EXPECT_EQ(find_program("tool-k").value(), first.path());
  // A name holding a slash comes back unchanged even though no such file exists, and an empty name
  // is "program not found".
  EXPECT_EQ(find_program("./x/y").value(), "./x/y");
  EXPECT_EQ(test::error_of(find_program("")), "program not found");
}

// Reaps and reports any child that has already ended; with no children at all waitpid returns -1,
// which also counts as none.
bool has_zombie_child() {
  int status;
  return ::waitpid(-1, &status, WNOHANG) > 0;
}

TEST(StartDetached, LeavesNoZombieAndRunsInTheGivenFolder) {
  test::TempDir d;
  ASSERT_TRUE(start_detached("/bin/sh", {"-c", "pwd > out.txt"}, d.path(), Stdio::null));
  // start_detached returns before the child has run, so the test polls until the file has content
  // instead of reading it at once.
  test::wait_until([&] { return !test::read(d / "out.txt").empty(); });
  EXPECT_EQ(test::read(d / "out.txt"), std::filesystem::canonical(d.path()).string() + "\n");
  EXPECT_FALSE(has_zombie_child());
}

// start_detached reports the same start failures as run, at call time. The last check shows it
// leaves no unreaped child even when starting fails.
TEST(StartDetached, ReportsAProgramThatCannotBeStarted) {
  test::TempDir d;
  test::Sandbox box;
  EXPECT_EQ(test::error_of(start_detached("no-such-program-kelvor", {}, {}, Stdio::inherit)),
            "program not found");
  EXPECT_EQ(test::error_of(start_detached(d.path(), {}, {}, Stdio::inherit)),
            "Permission denied (os error 13)");
  EXPECT_EQ(test::error_of(start_detached("/bin/true", {}, d / "nope", Stdio::inherit)),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(has_zombie_child());
}

// The program path is relative and the working folder differs, so the program must be resolved
// from the caller's folder at call time. The current folder is changed only around the two calls
// and restored before any assertion can return early.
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
  // The detached call may not have run yet, so the test waits until two calls are recorded.
  test::wait_until([&] { return tool.calls().size() >= 2; });
  const std::string folder = std::filesystem::canonical(elsewhere.path()).string();
  EXPECT_EQ(tool.calls(), (std::vector<std::vector<std::string>>{{"a"}, {"b"}}));
  EXPECT_EQ(tool.folders(), (std::vector<std::string>{folder, folder}));
}

}  // namespace
}  // namespace kelvor::process
