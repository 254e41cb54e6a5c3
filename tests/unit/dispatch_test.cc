// kelvor-dispatch as the page tests use it: one long-running driver, each
// request written only after the answer before it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

// Passed to posix_spawn so the dispatcher gets this process's environment, including any variable
// a Sandbox set before the Session was made.
extern char** environ;

namespace kelvor {
namespace {

// Runs the dispatcher as a child with its standard input and output on two pipes; standard error
// is shared with the test.
class Session {
 public:
  Session() {
    int in[2], out[2];
    // O_CLOEXEC keeps the child from inheriting the parent's pipe ends. The dup2 copies on 0 and 1
    // do not carry the flag. Without this, the child would itself hold the write end of its input
    // and never see end of input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char program[] = KELVOR_DISPATCH;
    char* argv[] = {program, nullptr};
    // Any spawn or pipe failure aborts the whole test binary rather than leaving a half-made
    // session.
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Only the parent's ends are kept: to_ writes requests, from_ reads answers.
    to_ = in[1];
    from_ = out[0];
  }
  // Closing to_ first gives the dispatcher end of input, so the waitpid that follows can return.
  ~Session() {
    ::close(to_);
    ::close(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // The answer to one request, or nothing when none came within the limit.
  std::optional<Json> ask(const Json& request) {
    // Requests are newline-delimited JSON, one per line.
    const std::string line = request.dump() + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    std::string got;
    // Reading one byte at a time consumes nothing past the answer's newline. Each byte gets its
    // own poll of test::kLimit milliseconds.
    for (char c = 0; c != '\n';) {
      pollfd p{from_, POLLIN, 0};
      const auto limit = std::chrono::milliseconds(test::kLimit).count();
      // A timeout, an error or end of stream yields nullopt, so a swallowed request fails the
      // comparison instead of hanging the test.
      if (::poll(&p, 1, static_cast<int>(limit)) != 1 || ::read(from_, &c, 1) != 1) return {};
      got += c;
    }
    return Json::parse(got);
  }

 private:
  pid_t pid_ = 0;
  int to_ = -1, from_ = -1;
};

// The fake scrcpy reads standard input. If it shared the dispatcher's input, it would eat the
// requests that follow. Three rounds, each followed by an unknown command, check that every later
// request is still answered.
TEST(Dispatch, ADetachedToolThatReadsItsInputSwallowsNoRequest) {
  test::Sandbox box;
  test::FakeTool scrcpy(box.bin(), "scrcpy", Json{{"default", {{"read_stdin", true}}}});
  box.env().set("KELVOR_SCRCPY", scrcpy.path());
  Session s;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.ask({{"buyruq", "scrcpy_ishga_tushir"},
                     {"args", {{"serial", "S1"}, {"faqatKorish", true}}}}),
              (Json{{"javob", "scrcpy ochildi (faqat ko'rish)"}}));
    EXPECT_EQ(s.ask({{"buyruq", "nomalum"}}), (Json{{"xato", "Command nomalum not found"}}));
  }
}

}  // namespace
}  // namespace kelvor
