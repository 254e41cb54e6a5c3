#include "core/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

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

// A name made or replaced in a folder lasts only once the folder is flushed
// too. A file system that cannot flush a folder at all (it answers EINVAL,
// ENOTSUP or EROFS) keeps its names as it can, and that is no error; nor is
// a folder that the saver may search but not read, as it cannot be opened
// to be flushed. Gives 0 or the errno of the failure.
int flush_folder(std::string_view folder) {
  const std::string name = folder.empty() ? std::string(".") : std::string(folder);
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? 0 : errno;
  const int e = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return e == EINVAL || e == ENOTSUP || e == EROFS ? 0 : e;
}

// Linux gives up on a chain of more links than this (MAXSYMLINKS).
constexpr int kMostLinks = 40;

// The file that a chain of links at path ends in: the one a write must
// create or replace, so that each link keeps pointing at the saved text. A
// path that is no link (or cannot be read as one) is its own end, and the
// write that follows reports whatever is wrong with it.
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

// The folder part of a path with its final slash; empty for a bare name.
std::string_view folder_of(std::string_view file) {
  const size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : file.substr(0, slash + 1);
}

}  // namespace

std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes) {
  if (holds_nul(path)) return std::unexpected(nul_error());
  // The end of a link, as the open follows it, so that the folder flushed
  // is the one that holds the file.
  const auto file = link_end(std::string(path));
  if (!file) return std::unexpected(os_error(file.error()));
  struct stat st;
  const bool created = ::stat(file->c_str(), &st) != 0;
  const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error(errno));
  int e = write_and_flush(fd, bytes) ? 0 : errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && created) e = flush_folder(folder_of(*file));
  if (e == 0) return {};
  // The file holds a part of bytes at best (its old content went with the
  // truncation); left in place it would pass for the whole. A new file whose
  // folder failed to flush is whole, but a crash may yet take its name, so
  // it goes too and its name stays free.
  ::unlink(file->c_str());
  return std::unexpected(os_error(e));
}

namespace {

// A short temporary name in the target's folder: the target's name with a
// suffix would not fit beside a name of the longest length. O_EXCL keeps it
// unique; the pid and a count only make a clash rare.
std::string temporary_name(std::string_view folder) {
  static std::atomic<unsigned> count{0};
  std::string name(folder);
  name += ".kelvor-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
  return name;
}

// The save of the days before files were replaced: the open file is
// truncated and written, so it stays the one file under every name it has,
// with its owner and group. A failure leaves it empty: what it held went
// with the truncation, and a part must not pass for the whole.
std::expected<void, std::string> write_in_place(int fd, std::string_view bytes) {
  int e = ::ftruncate(fd, 0) == 0 && write_and_flush(fd, bytes) ? 0 : errno;
  if (e != 0) (void)::ftruncate(fd, 0);
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0) return {};
  return std::unexpected(os_error(e));
}

// Saves by a temporary file beside the target, renamed over it; `over` is
// the file saved over, if any. Gives nothing, and leaves nothing behind,
// where the folder would not take the temporary file or the file's owner
// could not be given to it, if `in_place` says a write in place may stand
// in.
std::optional<std::expected<void, std::string>> replace(const std::string& target,
                                                        const struct stat* over, bool in_place,
                                                        std::string_view bytes) {
  // Beside the final file, so that the rename stays within its file system.
  const std::string_view folder = folder_of(target);
  std::string tmp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    tmp = temporary_name(folder);
    // 0666: a new file gets what creating it gives under the umask.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  // A folder the saver may not write still lets a file the saver may write
  // be written, in place.
  if (fd < 0 && in_place && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    return std::nullopt;
  }
  if (fd < 0) return std::unexpected(os_error(errno));
  const auto fail = [&](int e, bool closed = false) -> std::expected<void, std::string> {
    if (!closed) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(os_error(e));
  };
  if (over != nullptr) {
    // A file saved over keeps its owner and group: saved by root, a record
    // must stay its owner's. Only root may give a file away (EINVAL: to an
    // owner outside the user namespace), so anyone else writes another's
    // file in place, as in a sticky folder, where only its owner may replace
    // it. The owner first, as a change of it clears the set-id bits.
    if (::fchown(fd, over->st_uid, over->st_gid) != 0) {
      const int e = errno;
      auto failed = fail(e);
      if (in_place && (e == EPERM || e == EINVAL)) return std::nullopt;
      return failed;
    }
    // And its mode: a record only its owner may read must not become
    // readable to all by being saved.
    if (::fchmod(fd, over->st_mode & 07777) != 0) return fail(errno);
  }
  if (!write_and_flush(fd, bytes)) return fail(errno);
  if (::close(fd) != 0) return fail(errno, true);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno, true);
  if (const int e = flush_folder(folder); e != 0) {
    // The rename cannot be taken back: the target shows the new text now,
    // and a crash may yet bring back the old one (or, for a new file, no
    // file), so the save is told as failed. A new file goes, as nothing
    // was there before.
    if (over == nullptr) ::unlink(target.c_str());
    return std::unexpected(os_error(e));
  }
  return std::expected<void, std::string>();
}

}  // namespace

std::expected<void, std::string> write_file_replacing(std::string_view path,
                                                      std::string_view bytes) {
  if (holds_nul(path)) return std::unexpected(nul_error());
  const auto target = link_end(std::string(path));
  if (!target) return std::unexpected(os_error(target.error()));
  struct stat st;
  const bool over = ::stat(target->c_str(), &st) == 0;
  // A file saved over is opened as the in-place write would open it: a file
  // the saver may not write is refused and left as it is, though its folder
  // would take a new one.
  int old = -1;
  if (over && S_ISREG(st.st_mode)) {
    old = ::open(target->c_str(), O_WRONLY | O_CLOEXEC);
    if (old < 0) return std::unexpected(os_error(errno));
    // A new file would take only this name, and the others would keep the
    // old text.
    if (st.st_nlink > 1) return write_in_place(old, bytes);
  }
  auto replaced = replace(*target, over ? &st : nullptr, old >= 0, bytes);
  if (!replaced) return write_in_place(old, bytes);
  if (old >= 0) ::close(old);
  return *replaced;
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
  const auto up = path::parent(p);
  if (up && !up->empty() && !exists(*up)) {
    if (auto r = create_folders(*up); !r) return r;
  }
  if (::mkdir(folder.c_str(), 0777) != 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(os_error(errno));
  }
  // A new folder lasts once its parent is flushed, and the files saved into
  // it with it. One whose parent failed to flush goes, so that the next try
  // makes it (and flushes it) again.
  if (const int e = flush_folder(up.value_or(std::string())); e != 0) {
    ::rmdir(folder.c_str());
    return std::unexpected(os_error(e));
  }
  return {};
}

}  // namespace kelvor::fs
