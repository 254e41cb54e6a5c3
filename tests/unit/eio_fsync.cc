// Preloaded into kelvor-dispatch to stand for a disk whose flushes fail:
// fsync and fdatasync fail with EIO. With EIO_FSYNC_ONLY set, only the
// flushes of files and folders whose path ends in that text fail, so that a
// test can pick one write out of several, or a folder apart from the files
// in it.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using Flush = int (*)(int);

bool fails(int fd) {
  const char* only = std::getenv("EIO_FSYNC_ONLY");
  if (only == nullptr || *only == '\0') return true;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = ::readlink(link, path, sizeof path);
  return n > 0 && std::string_view(path, static_cast<size_t>(n)).ends_with(only);
}

int flush(int fd, const char* name) {
  if (fails(fd)) {
    errno = EIO;
    return -1;
  }
  return reinterpret_cast<Flush>(dlsym(RTLD_NEXT, name))(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return flush(fd, "fsync"); }

extern "C" int fdatasync(int fd) { return flush(fd, "fdatasync"); }
