#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "core/env.h"
#include "core/fs.h"
#include "core/path.h"

extern char** environ;

namespace kelvor::process {

namespace {

constexpr std::string_view kNotFound = "program not found";

std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

struct Pipe {
  int fds[2] = {-1, -1};
  bool open() { return ::pipe2(fds, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
};

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Every text of a start reaches the system as a C string, so one holding a
// NUL is refused before anything starts. The program is found before the
// child changes folder, so a relative path must not be read again against
// the new working folder.
std::expected<std::string, std::string> locate(std::string_view program,
                                               const std::vector<std::string>& args,
                                               const std::optional<std::string>& working_folder) {
  if (std::ranges::any_of(args, fs::holds_nul) ||
      (working_folder && fs::holds_nul(*working_folder))) {
    return std::unexpected(fs::nul_error());
  }
  auto found = find_program(program);
  if (!found || !working_folder || found->starts_with('/')) return found;
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return std::unexpected(fs::os_error(errno));
  return path::join(here, *found);
}

}  // namespace

std::expected<std::string, std::string> find_program(std::string_view program) {
  if (fs::holds_nul(program)) return std::unexpected(fs::nul_error());
  if (program.find('/') != std::string_view::npos) return std::string(program);
  if (program.empty()) return std::unexpected(std::string(kNotFound));
  std::vector<std::string> folders;
  if (auto exe = env::executable_path()) {
    if (auto dir = path::parent(*exe)) folders.push_back(*dir);
  }
  if (const char* p = std::getenv("PATH")) {
    std::string_view rest(p);
    while (true) {
      const size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) folders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const auto& folder : folders) {
    std::string candidate = path::join(folder, program);
    if (fs::exists(candidate)) return candidate;
  }
  return std::unexpected(std::string(kNotFound));
}

std::expected<Finished, std::string> run(std::string_view program,
                                         const std::vector<std::string>& args,
                                         const std::optional<std::string>& working_folder) {
  auto found = locate(program, args, working_folder);
  if (!found) return std::unexpected(found.error());
  Pipe out, err;
  if (!out.open() || !err.open()) return std::unexpected(fs::os_error(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);
  if (working_folder) posix_spawn_file_actions_addchdir_np(&actions, working_folder->c_str());
  const auto argv = make_argv(*found, args);
  pid_t pid = 0;
  // glibc's posix_spawn reports a failed exec (or chdir) as its result.
  const int rc = ::posix_spawn(&pid, found->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(fs::os_error(rc));
  out.close_end(1);
  err.close_end(1);

  Finished result;
  pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  int failure = 0;
  char buf[65536];
  while (open_count > 0 && failure == 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno != EINTR) failure = errno;
      continue;
    }
    for (int i = 0; i < 2 && failure == 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0) {
        fds[i].fd = -1;
        --open_count;
      } else if (errno != EINTR) {
        failure = errno;
      }
    }
  }
  if (failure != 0) {
    // Output cut short must never pass for the whole. Our ends go first, so
    // a child still writing meets a broken pipe instead of a full one.
    out.close_end(0);
    err.close_end(0);
    wait_for(pid);
    return std::unexpected(fs::os_error(failure));
  }
  result.exit_code = wait_for(pid);
  return result;
}

std::expected<void, std::string> start_detached(std::string_view program,
                                                const std::vector<std::string>& args,
                                                const std::optional<std::string>& working_folder,
                                                Stdio stdio) {
  auto found = locate(program, args, working_folder);
  if (!found) return std::unexpected(found.error());
  Pipe status;
  if (!status.open()) return std::unexpected(fs::os_error(errno));
  const auto argv = make_argv(*found, args);
  const char* folder = working_folder ? working_folder->c_str() : nullptr;

  // Double fork: the middle child exits at once and is reaped here, so the
  // grandchild belongs to init and never becomes our zombie. The grandchild
  // reports a failed chdir or exec through the close-on-exec status pipe.
  // Only async-signal-safe calls happen between fork and exec; in the middle
  // child of a process with threads fork itself is none (it runs the fork
  // handlers and takes the allocator's locks), so that one is _Fork.
  const pid_t middle = ::fork();
  if (middle < 0) return std::unexpected(fs::os_error(errno));
  if (middle == 0) {
    ::setsid();
    const pid_t child = ::_Fork();
    if (child < 0) {
      const int e = errno;
      (void)!::write(status.fds[1], &e, sizeof e);
      ::_exit(1);
    }
    if (child > 0) ::_exit(0);
    if (stdio == Stdio::null) {
      const int null_fd = ::open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        if (null_fd > 2) ::close(null_fd);
      }
    }
    if (folder == nullptr || ::chdir(folder) == 0) ::execve(argv[0], argv.data(), environ);
    const int e = errno;
    (void)!::write(status.fds[1], &e, sizeof e);
    ::_exit(127);
  }
  status.close_end(1);
  wait_for(middle);
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(status.fds[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(fs::os_error(errno));
  if (n == static_cast<ssize_t>(sizeof child_errno))
    return std::unexpected(fs::os_error(child_errno));
  return {};
}

}  // namespace kelvor::process
