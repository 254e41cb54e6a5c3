#include "core/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/path.h"
#include "core/text.h"

namespace kelvor::fs {

std::string os_error(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(text::trim(msg)) + " (os error " + std::to_string(code) + ")";
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string nul_error() {
  return "text holds a NUL character (os error " + std::to_string(EINVAL) + ")";
}

bool exists(std::string_view path) {
  struct stat st;
  return !holds_nul(path) && ::stat(std::string(path).c_str(), &st) == 0;
}

std::expected<std::uint64_t, std::string> file_size(std::string_view path) {
  if (holds_nul(path)) return std::unexpected(nul_error());
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  return static_cast<std::uint64_t>(st.st_size);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::expected<std::string, std::string> read_file(std::string_view path) {
  if (holds_nul(path)) return std::unexpected(nul_error());
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(os_error(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

// A file is whole only once the disk holds it: a stick pulled out after the
// answer must keep what the answer said, so a flush error is a failed write.
bool write_and_flush(int fd, std::string_view bytes) {
  return write_all(fd, bytes) && ::fsync(fd) == 0;
}

}  // namespace

std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes) {
  if (holds_nul(path)) return std::unexpected(nul_error());
  const std::string file(path);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error(errno));
  int e = write_and_flush(fd, bytes) ? 0 : errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0) return {};
  // The file holds a part of bytes at best (its old content went with the
  // truncation); left in place it would pass for the whole.
  ::unlink(file.c_str());
  return std::unexpected(os_error(e));
}

namespace {

// Linux gives up on a chain of more links than this (MAXSYMLINKS).
constexpr int kMostLinks = 40;

// The file that a chain of links at path ends in: the one a save must
// replace, so that each link keeps pointing at the saved text. A path that
// is no link (or cannot be read as one) is its own end, and the write that
// follows reports whatever is wrong with it.
std::expected<std::string, int> link_end(std::string path) {
  for (int links = 0;; ++links) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0) return path;
    if (links == kMostLinks) return std::unexpected(ELOOP);
    if (static_cast<size_t>(n) == sizeof buf) return std::unexpected(ENAMETOOLONG);
    std::string target(buf, static_cast<size_t>(n));
    // A relative target is read from the link's own folder.
    if (target.front() != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) target.insert(0, path, 0, slash + 1);
    }
    path = std::move(target);
  }
}

// A short temporary name in the target's folder: the target's name with a
// suffix would not fit beside a name of the longest length. O_EXCL keeps it
// unique; the pid and a count only make a clash rare.
std::string temporary_name(std::string_view folder) {
  static std::atomic<unsigned> count{0};
  std::string name(folder);
  name += ".kelvor-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
  return name;
}

}  // namespace

std::expected<void, std::string> write_file_replacing(std::string_view path,
                                                      std::string_view bytes) {
  if (holds_nul(path)) return std::unexpected(nul_error());
  const auto target = link_end(std::string(path));
  if (!target) return std::unexpected(os_error(target.error()));
  // Beside the final file, so that the rename stays within its file system.
  const size_t slash = target->rfind('/');
  const std::string_view folder = slash == std::string::npos
                                      ? std::string_view()
                                      : std::string_view(*target).substr(0, slash + 1);
  std::string tmp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    tmp = temporary_name(folder);
    // 0666: a new file gets what creating it gives under the umask.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(os_error(errno));
  const auto fail = [&](int e) -> std::expected<void, std::string> {
    ::unlink(tmp.c_str());
    return std::unexpected(os_error(e));
  };
  // A file saved over keeps its mode: a record only its owner may read
  // must not become readable to all by being saved.
  struct stat st;
  if (::stat(target->c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (!write_and_flush(fd, bytes)) {
    const int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), target->c_str()) != 0) return fail(errno);
  return {};
}

std::expected<void, std::string> create_folders(std::string_view p) {
  if (p.empty()) return {};
  if (holds_nul(p)) return std::unexpected(nul_error());
  const std::string folder(p);
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error(EEXIST));
  }
  if (auto up = path::parent(p); up && !up->empty() && !exists(*up)) {
    if (auto r = create_folders(*up); !r) return r;
  }
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return std::unexpected(os_error(errno));
  }
  return {};
}

}  // namespace kelvor::fs
