// Preloaded into the program to stand for a system whose random source fails.
#include <sys/types.h>

#include <cerrno>

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned flags) {
  (void)buffer;
  (void)length;
  (void)flags;
  errno = ENOSYS;
  return -1;
}
