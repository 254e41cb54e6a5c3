// kelvor-dispatch: the command channel behind standard input and output.
// Each input line is {"buyruq": NAME, "args": VALUE} (no "args": no body) or
// {"buyruq": NAME, "bytes": BASE64}; each answer line is {"javob": ANSWER} or
// {"xato": TEXT}. Dialogs are answered from a script (scripted_dialogs.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base64.h"
#include "core/buyruq.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"
#include "scripted_dialogs.h"

namespace {

// The answer line, as the window's bridge hands it to the page.
std::string answer_line(const std::string& line, kelvor::Muloqotlar& dialogs) {
  const auto request = kelvor::json::parse_strict(line);
  if (!request || !request->is_object() || !request->contains("buyruq") ||
      !(*request)["buyruq"].is_string()) {
    return kelvor::xato_qatori(
        "kelvor-dispatch: a request is one JSON object with a string \"buyruq\"");
  }
  kelvor::Chaqiruv call{(*request)["buyruq"].get<std::string>(), {}};
  if (auto it = request->find("args"); it != request->end()) {
    call.tana = *it;
  } else if (auto b = request->find("bytes"); b != request->end()) {
    auto bytes = b->is_string() ? kelvor::base64_decode(b->get<std::string>()) : std::nullopt;
    if (!bytes) return kelvor::xato_qatori("kelvor-dispatch: \"bytes\" must be base64");
    call.tana = *std::move(bytes);
  }
  return kelvor::javob_qatori(call, dialogs);
}

// Moves fd to a close-on-exec descriptor of its own and puts replacement in
// its place; gives the new descriptor, or -1.
int set_aside(int fd, int replacement) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0 || ::dup2(replacement, fd) < 0) return -1;
  return own;
}

}  // namespace

int main() {
  // Tools started detached inherit the standard descriptors. The request and
  // answer lines move to descriptors of their own: a child gets the null
  // device as input, so it cannot swallow a request, and standard error as
  // output, so nothing it prints can pass for an answer.
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int requests = null < 0 ? -1 : set_aside(STDIN_FILENO, null);
  const int answers = set_aside(STDOUT_FILENO, STDERR_FILENO);
  if (requests < 0 || answers < 0) return 1;
  ::close(null);
  FILE* in = ::fdopen(requests, "r");
  if (!in) return 1;
  kelvor::dispatch::ScriptedDialogs dialogs;
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t got = 0;
  int status = 0;
  while ((got = ::getline(&buffer, &capacity, in)) >= 0) {
    std::string line(buffer, static_cast<size_t>(got));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (kelvor::text::is_blank(line)) continue;
    if (!kelvor::fs::write_all(answers, answer_line(line, dialogs) + "\n")) {
      status = 1;
      break;
    }
  }
  std::free(buffer);
  std::fclose(in);
  return status;
}
