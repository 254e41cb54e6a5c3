// Test seams: temporary folders, environment guards, fake tools and the
// kelvor-dispatch driver.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/muloqot.h"

namespace kelvor::test {

// The one limit for every wait on a condition: generous, so that a loaded
// machine is slow, not failing.
inline constexpr std::chrono::seconds kLimit{120};

// Asks done() every 20 ms until it holds or kLimit passes; gives done().
bool wait_until(const std::function<bool()>& done);

// The text of a refusal; a result that holds a value is a test failure at the
// caller's line and gives "", so that a refusal that went missing is reported
// rather than read from a value.
template <class T>
std::string error_of(const std::expected<T, std::string>& r,
                     std::source_location at = std::source_location::current()) {
  if (r) {
    ADD_FAILURE_AT(at.file_name(), at.line()) << "succeeded where a refusal was expected";
    return "";
  }
  return r.error();
}

// The value of a result; a refusal is a test failure at the caller's line,
// told with its text, and gives T().
template <class T>
T value_of(const std::expected<T, std::string>& r,
           std::source_location at = std::source_location::current()) {
  if (!r) {
    ADD_FAILURE_AT(at.file_name(), at.line()) << "refused: " << r.error();
    return T();
  }
  return *r;
}

// A fresh folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// A disk that is full after `bytes` in each file: a write past them fails
// with "File too large" (EFBIG) instead of a signal, in this process and in
// every program it starts meanwhile (the fake tools' logs must stay below it).
// The soft limit and the signal's handling are restored at the end.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_limit_{};
  struct sigaction saved_action_ {};
};

// Sets (or, with std::nullopt, unsets) variables and restores them after.
class EnvGuard {
 public:
  EnvGuard() = default;
  explicit EnvGuard(const std::map<std::string, std::optional<std::string>>& vars);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The fake tool installed as dir/name with a scenario (see fake_tool.cc).
class FakeTool {
 public:
  FakeTool(const std::string& dir, const std::string& name, const Json& scenario = Json::object());
  const std::string& path() const { return path_; }
  void scenario(const Json& scenario) const;
  // Every argument list received so far, in order.
  std::vector<std::vector<std::string>> calls() const;
  // The working folders of those runs.
  std::vector<std::string> folders() const;
  // Ends every run that is still going (a run held by its scenario that the
  // program left behind) and waits for it; gives how many there were.
  size_t end_running() const;

 private:
  std::string path_;
};

// One answer rule for a scenario.
Json rule(std::vector<std::string> args, std::string out, int exit = 0, std::string err = "");

// An isolated world for one test: home, settings and the other XDG folders
// under a temporary folder, every variable the program or adb reads unset,
// PATH holding only the test's own folder of tools.
class Sandbox {
 public:
  Sandbox();
  const TempDir& dir() const { return dir_; }
  std::string bin() const { return dir_ / "bin"; }
  // Links the system's program `name` into bin(), for a test that runs it.
  void link_system(const std::string& name) const;
  std::string settings_file() const;
  EnvGuard& env() { return env_; }

 private:
  TempDir dir_;
  EnvGuard env_;
};

// Runs kelvor-dispatch once over the request lines; gives its answer lines.
// A copy of it elsewhere serves rules that look beside the executable.
std::vector<Json> dispatch(const std::vector<Json>& requests,
                           const std::string& program = KELVOR_DISPATCH);
// Puts a copy of kelvor-dispatch into dir (created as needed); gives its path.
std::string copy_dispatch(const std::string& dir);
// One call: {"javob": ...} or {"xato": ...}.
Json call(const std::string& command, const std::optional<Json>& args = std::nullopt);

// Dialogs for calls made in-process that must never open one: each call is
// a test failure and answers as a cancel.
class NoDialogs : public Muloqotlar {
 public:
  std::optional<std::string> fayl_tanla(const FaylDialogi& d) override;
  std::vector<std::string> fayllar_tanla(const FaylDialogi& d) override;
  std::optional<std::string> papka_tanla(const PapkaDialogi& d) override;
  bool tasdiqla(const std::string& sarlavha, const std::string& matn) override;
};

std::string read(const std::string& path);
// The names of the entries in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder);
// Every file, folder and link under root by its path from root, links not
// followed: a file with what it holds, a folder as "folder", a link as
// "link to <target>". The fake tools' records (.log) are left out.
std::map<std::string, std::string> snapshot(const std::string& root);
// Whether the file holds exactly these bytes; a failure tells the sizes and
// the first byte that differs rather than the whole of a long text.
testing::AssertionResult holds(const std::string& path, std::string_view bytes);
void write(const std::string& path, std::string_view bytes);
// A stored output under tests/fixtures/: its path, and its bytes.
std::string fixture_path(const std::string& name);
std::string fixture(const std::string& name);

}  // namespace kelvor::test
