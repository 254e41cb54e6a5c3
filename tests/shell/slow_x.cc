// Preloaded into the program to stand for a loaded machine: a pause between
// connecting to the X server and sending the connection's setup request,
// the moment in which a server that resets can close the connection.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace {

// Both the socket's path and its abstract twin ("@/tmp/.X11-unix/X0") hold it.
bool is_x11(const sockaddr* address, socklen_t length) {
  constexpr auto path_start = offsetof(sockaddr_un, sun_path);
  if (address == nullptr || address->sa_family != AF_UNIX || length <= path_start) return false;
  const auto* unix_address = reinterpret_cast<const sockaddr_un*>(address);
  const std::string_view path(unix_address->sun_path, length - path_start);
  return path.find("/tmp/.X11-unix/") != std::string_view::npos;
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  using Connect = int (*)(int, const sockaddr*, socklen_t);
  static const auto real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
  const int result = real(fd, address, length);
  if (result == 0 && is_x11(address, length)) sleep(2);
  return result;
}
