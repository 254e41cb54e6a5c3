// Preloaded into the program to stand for a system that cannot start its
// command worker. Only a std::thread is refused, known by its start routine,
// which lives in the C++ runtime: the libraries start threads with routines
// of their own, some before main (WebKit's allocator traps when it cannot),
// and the context's start-up thread is a plain pthread that must still run.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <exception>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

const void* object_of(const void* address) {
  Dl_info info;
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  static const void* const cxx_runtime = object_of(reinterpret_cast<const void*>(&std::terminate));
  if (cxx_runtime != nullptr && object_of(reinterpret_cast<const void*>(start)) == cxx_runtime) {
    return EAGAIN;
  }
  return real(thread, attr, start, arg);
}
