// Preloaded into kelvor-dispatch to show the order in which its writes reach
// the disk: each folder made, file created, rename and flush (fsync or
// fdatasync, of a file or a folder, named by the path of its descriptor) is
// told on a line of its own to the file FLUSH_LOG names, once the system has
// done it as it would without the shim.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Appends the line to the log; the caller's errno stays as it was.
void tell(const std::string& line) {
  const char* log = std::getenv("FLUSH_LOG");
  if (log == nullptr) return;
  const int saved = errno;
  const int fd =
      real<OpenAt>("openat")(AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) < 0) std::perror("flush_log");
    ::close(fd);
  }
  errno = saved;
}

std::string path_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = ::readlink(link, path, sizeof path);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "?";
}

int flush(int fd, const char* name) {
  const int r = real<int (*)(int)>(name)(fd);
  if (r == 0) tell("flush " + path_of(fd));
  return r;
}

}  // namespace

// The program's own opens: fs.cc calls open.
extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  // A path that names nothing yet (a link that names no file, too) is made.
  const bool fresh = (flags & O_CREAT) != 0 && ::access(path, F_OK) != 0;
  const int fd = real<OpenAt>("openat")(AT_FDCWD, path, flags, mode);
  if (fd >= 0 && fresh) tell(std::string("create ") + path);
  return fd;
}

extern "C" int mkdir(const char* path, mode_t mode) {
  const int r = real<int (*)(const char*, mode_t)>("mkdir")(path, mode);
  if (r == 0) tell(std::string("mkdir ") + path);
  return r;
}

extern "C" int rename(const char* from, const char* to) {
  const int r = real<int (*)(const char*, const char*)>("rename")(from, to);
  if (r == 0) tell(std::string("rename ") + from + " " + to);
  return r;
}

extern "C" int fsync(int fd) { return flush(fd, "fsync"); }

extern "C" int fdatasync(int fd) { return flush(fd, "fdatasync"); }
