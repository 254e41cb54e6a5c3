/*
 * Provides helpers the unit tests share: a self-deleting temporary folder, scoped limits on file
 * size and environment, a fake external tool that logs each run, and a Sandbox. The Sandbox ties
 * these together by pointing HOME, the XDG folders and PATH into one temporary folder. dispatch
 * and call feed JSON lines to the built dispatch program through a shell and parse its JSON
 * replies. The file helpers report problems through ADD_FAILURE and return empty values, so a test
 * keeps going and shows every failure.
 */
#include "support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core/fs.h"
#include "core/process.h"

namespace kelvor::test {

// mkdtemp fills in the XXXXXX in place and creates the folder with owner-only access. A
// constructor has no way to return a failure here, so the run stops instead.
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kelvor-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights are added first so remove_all can enter and delete folders a test made unreadable
  // or read-only. Errors go to ec so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // SIGXFSZ is ignored so a write past the limit fails with an error the code under test can
  // report, instead of the signal ending the test process. The old action is kept for the
  // destructor.
  if (::sigaction(SIGXFSZ, &ignore, &saved_action_) != 0) std::abort();
  if (::getrlimit(RLIMIT_FSIZE, &saved_limit_) != 0) std::abort();
  // Only the soft limit is lowered, capped at the hard limit. Keeping the hard limit unchanged
  // lets the destructor raise the soft limit back again.
  const rlimit cut{std::min(bytes, saved_limit_.rlim_max), saved_limit_.rlim_max};
  if (::setrlimit(RLIMIT_FSIZE, &cut) != 0) std::abort();
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
  ::sigaction(SIGXFSZ, &saved_action_, nullptr);
}

EnvGuard::EnvGuard(const std::map<std::string, std::optional<std::string>>& vars) {
  for (const auto& [k, v] : vars) set(k, v);
}

void EnvGuard::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first value seen is saved, so setting a name twice still restores the value from
  // before the guard existed.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

EnvGuard::~EnvGuard() {
  for (const auto& [k, v] : saved_) {
    if (v) {
      ::setenv(k.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(k.c_str());
    }
  }
}

FakeTool::FakeTool(const std::string& dir, const std::string& name, const Json& scenario_json)
    : path_(dir + "/" + name) {
  std::filesystem::create_directories(dir);
  // Any earlier file of that name is removed so the link can be made. The scenario file sits
  // beside it as name.scenario.json.
  std::filesystem::remove(path_);
  std::filesystem::create_symlink(KELVOR_FAKE_TOOL, path_);
  scenario(scenario_json);
}

void FakeTool::scenario(const Json& scenario_json) const {
  write(path_ + ".scenario.json", scenario_json.dump());
}

namespace {

// Each line of the file is parsed as one JSON object. A missing file reads as empty and gives no
// lines.
std::vector<Json> log_lines(const std::string& path) {
  std::vector<Json> out;
  std::istringstream in(read(path));
  for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> FakeTool::calls() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& j : log_lines(path_ + ".log")) {
    out.push_back(j["args"].get<std::vector<std::string>>());
  }
  return out;
}

std::vector<std::string> FakeTool::folders() const {
  std::vector<std::string> out;
  for (const auto& j : log_lines(path_ + ".log")) out.push_back(j["cwd"].get<std::string>());
  return out;
}

// This ends each still-running process the log names that was started through this tool's path,
// and returns how many it killed.
size_t FakeTool::end_running() const {
  size_t ended = 0;
  for (const auto& j : log_lines(path_ + ".log")) {
    const int pid = j["pid"].get<int>();
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;  // gone, and its number free
    // The pid is held as a descriptor before it is checked, so a number
    // taken again by another program is never signalled (by syscall: Debian
    // 12's <sys/pidfd.h> lacks C linkage). A run that has ended (or a
    // zombie) reads as no command.
    const std::string command = read("/proc/" + std::to_string(pid) + "/cmdline");
    // The first NUL-separated item of cmdline is argv[0], which equals path_ only when the process
    // was started through this link.
    if (command.substr(0, command.find('\0')) == path_ &&
        ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0) {
      ++ended;
      // A pidfd becomes readable when its process ends, so poll waits up to kLimit for the kill to
      // take effect.
      pollfd gone{fd, POLLIN, 0};
      EXPECT_EQ(::poll(&gone, 1, static_cast<int>(std::chrono::milliseconds(kLimit).count())), 1)
          << "run " << pid << " did not end";
    }
    ::close(fd);
  }
  return ended;
}

// Builds one scenario rule: for these arguments, print out and err and exit with this code.
Json rule(std::vector<std::string> args, std::string out, int exit, std::string err) {
  return Json{{"args", std::move(args)},
              {"stdout", std::move(out)},
              {"stderr", std::move(err)},
              {"exit", exit}};
}

Sandbox::Sandbox() {
  // These are cleared so settings and tool paths from the machine running the tests cannot change
  // what the code under test finds.
  for (const char* name :
       {"APPDATA", "LOCALAPPDATA", "KELVOR_ADB", "KELVOR_SCRCPY", "KELVOR_EMULATOR",
        "ANDROID_SDK_ROOT", "ANDROID_HOME", "COMPUTERNAME", "USERNAME", "PROCESSOR_IDENTIFIER",
        // What adb itself reads: the device it picks, its server and its keys.
        "ANDROID_SERIAL", "ADB_SERVER_SOCKET", "ANDROID_ADB_SERVER_PORT",
        "ANDROID_ADB_SERVER_ADDRESS", "ADB_VENDOR_KEYS", "ANDROID_SDK_HOME", "ANDROID_USER_HOME",
        // adb hands the terminal type to the device with every shell line.
        "TERM"}) {
    env_.set(name, std::nullopt);
  }
  for (const auto& [name, folder] : {std::pair{"HOME", "home"},
                                     {"XDG_CONFIG_HOME", "config"},
                                     {"XDG_DATA_HOME", "data"},
                                     {"XDG_CACHE_HOME", "cache"},
                                     {"XDG_STATE_HOME", "state"}}) {
    // Every home and XDG folder points into the sandbox. Only home and bin are created here, so
    // the others start missing.
    env_.set(name, dir_ / folder);
  }
  std::filesystem::create_directories(dir_ / "home");
  std::filesystem::create_directories(bin());
  // PATH holds only bin, so a program is found only if a test links or fakes it there.
  env_.set("PATH", bin());
}

void Sandbox::link_system(const std::string& name) const {
  // The first executable found wins. If neither folder has it, the test fails without throwing.
  for (const char* folder : {"/usr/bin/", "/bin/"}) {
    const std::string program = folder + name;
    if (::access(program.c_str(), X_OK) == 0) {
      std::filesystem::create_symlink(program, bin() + "/" + name);
      return;
    }
  }
  ADD_FAILURE() << "no system program " << name;
}

std::string Sandbox::settings_file() const { return dir_ / "config/kelvor/sozlama.json"; }

std::vector<Json> dispatch(const std::vector<Json>& requests, const std::string& program) {
  TempDir io;
  std::string input;
  for (const auto& r : requests) input += r.dump() + "\n";
  write(io / "in", input);
  // The shell execs the program ($0) with stdin taken from the input file ($1). The program
  // therefore reads the requests from a file and sees end of input after the last line.
  auto done = process::run("/bin/sh", {"-c", "exec \"$0\" < \"$1\"", program, io / "in"});
  EXPECT_TRUE(done.has_value());
  std::vector<Json> out;
  if (!done) return out;
  EXPECT_EQ(done->exit_code, 0) << done->err;
  std::istringstream lines(done->out);
  for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
  // Expects one reply line per request line; on a mismatch the raw output and error text are
  // shown.
  EXPECT_EQ(out.size(), requests.size()) << done->out << done->err;
  return out;
}

std::string copy_dispatch(const std::string& dir) {
  std::filesystem::create_directories(dir);
  const std::string copy = dir + "/kelvor-dispatch";
  std::filesystem::copy_file(KELVOR_DISPATCH, copy,
                             std::filesystem::copy_options::overwrite_existing);
  return copy;
}

Json call(const std::string& command, const std::optional<Json>& args) {
  Json request{{"buyruq", command}};
  if (args) request["args"] = *args;
  auto out = dispatch({request});
  // With no reply the result is a null Json, which compares unequal to any expected answer.
  return out.empty() ? Json() : out.front();
}

// Each NoDialogs method fails the test whenever the code under test asks the user anything, and
// returns an empty or negative answer.
std::optional<std::string> NoDialogs::fayl_tanla(const FaylDialogi& d) {
  ADD_FAILURE() << "unexpected file dialog " << d.sarlavha;
  return std::nullopt;
}

std::vector<std::string> NoDialogs::fayllar_tanla(const FaylDialogi& d) {
  ADD_FAILURE() << "unexpected files dialog " << d.sarlavha;
  return {};
}

std::optional<std::string> NoDialogs::papka_tanla(const PapkaDialogi& d) {
  ADD_FAILURE() << "unexpected folder dialog " << d.sarlavha;
  return std::nullopt;
}

bool NoDialogs::tasdiqla(const std::string& sarlavha, const std::string&) {
  ADD_FAILURE() << "unexpected message box " << sarlavha;
  return false;
}

std::string read(const std::string& path) {
  auto r = fs::read_file(path);
  // A missing or unreadable file reads as empty text, the same as an empty file.
  return r ? *r : std::string();
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    out.push_back(e.path().filename());
  }
  // The names are sorted so comparisons do not depend on directory order.
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  // Log files are left out. Symlinks are recorded by their target and not followed, and they are
  // checked before is_directory so a link to a folder is not listed as a folder.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().extension() == ".log") continue;
    const std::string rel = e.path().lexically_relative(root).string();
    if (e.is_symlink()) {
      out[rel] = "link to " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "folder";
    } else {
      out[rel] = read(e.path().string());
    }
  }
  return out;
}

testing::AssertionResult holds(const std::string& path, std::string_view bytes) {
  auto r = fs::read_file(path);
  if (!r) return testing::AssertionFailure() << "cannot read " << path << ": " << r.error();
  if (*r == bytes) return testing::AssertionSuccess();
  // When one text is a prefix of the other, the first difference is at the shorter one's length.
  const auto at = std::mismatch(r->begin(), r->end(), bytes.begin(), bytes.end()).first;
  return testing::AssertionFailure()
         << path << " holds " << r->size() << " bytes, not " << bytes.size()
         << "; the first difference is at byte " << (at - r->begin());
}

bool wait_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kLimit;
  // done is checked before the deadline, so a condition that is already true passes at once. After
  // that it is polled every 20 ms until kLimit runs out.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string fixture_path(const std::string& name) {
  return std::string(KELVOR_FIXTURES) + "/" + name;
}

std::string fixture(const std::string& name) {
  const std::string path = fixture_path(name);
  auto r = fs::read_file(path);
  if (!r) ADD_FAILURE() << "cannot read " << path << ": " << r.error();
  // A missing fixture fails the test but still returns empty text, so the caller goes on.
  return r ? *std::move(r) : std::string();
}

void write(const std::string& path, std::string_view bytes) {
  auto r = fs::write_file(path, bytes);
  if (!r) ADD_FAILURE() << "cannot write " << path << ": " << r.error();
}

}  // namespace kelvor::test
