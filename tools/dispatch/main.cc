// kelvor-dispatch: the command channel behind standard input and output.
// Each input line is {"buyruq": NAME, "args": VALUE} (no "args": no body) or
// {"buyruq": NAME, "bytes": BASE64}; each answer line is {"javob": ANSWER} or
// {"xato": TEXT}. Dialogs are answered from a script (scripted_dialogs.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

#include "core/base64.h"
#include "core/buyruq.h"
#include "core/json.h"
#include "core/text.h"
#include "scripted_dialogs.h"

namespace {

kelvor::Json answer_line(const std::string& line, kelvor::Muloqotlar& dialogs) {
  using kelvor::Json;
  const auto request = kelvor::json::parse_strict(line);
  if (!request || !request->is_object() || !request->contains("buyruq") ||
      !(*request)["buyruq"].is_string()) {
    return {{"xato", "kelvor-dispatch: a request is one JSON object with a string \"buyruq\""}};
  }
  kelvor::Chaqiruv call{(*request)["buyruq"].get<std::string>(), {}};
  if (auto it = request->find("args"); it != request->end()) {
    call.tana = *it;
  } else if (auto b = request->find("bytes"); b != request->end()) {
    auto bytes = b->is_string() ? kelvor::base64_decode(b->get<std::string>()) : std::nullopt;
    if (!bytes) return {{"xato", "kelvor-dispatch: \"bytes\" must be base64"}};
    call.tana = *std::move(bytes);
  }
  auto handled = kelvor::buyruq_ishlovchi(call, dialogs);
  if (!handled) return {{"xato", kelvor::text::fill("Command {} not found", {call.nom})}};
  if (!*handled) return {{"xato", handled->error()}};
  return {{"javob", Json::parse(**handled)}};
}

}  // namespace

int main() {
  // Tools started detached inherit standard output; keep the answer lines on
  // a descriptor of their own and hand the children standard error instead,
  // so nothing they print can pass for an answer.
  const int answers = ::dup(STDOUT_FILENO);
  if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
  ::fcntl(answers, F_SETFD, FD_CLOEXEC);
  kelvor::dispatch::ScriptedDialogs dialogs;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (kelvor::text::is_blank(line)) continue;
    const std::string out = kelvor::json::write_compact(answer_line(line, dialogs)) + "\n";
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(answers, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 1;
      done += static_cast<size_t>(n);
    }
  }
  return 0;
}
