// The program's start-up and its one event loop.
#pragma once

#include <chrono>
#include <functional>

#include "shell/window.h"

namespace kelvor::shell {

inline constexpr int kStartupFailure = 101;
// How long a call still running when the window closes is waited for: long
// enough for one that is just writing its file to finish.
inline constexpr std::chrono::milliseconds kLastCallGrace{2000};

// Told of the window once it is made and of each page load that finishes;
// only tests and the benchmark watch.
struct Kuzatuvchi {
  std::function<void(const Oyna&)> yuklandi;
};

// The start-up steps in their order, then the event loop until the window is
// closed. Gives the exit code: 0 after the loop, 101 after a start-up
// failure, whose text is then on standard error. When a call is still
// running as the window closes, the process ends with that code instead.
int ishga_tushir(const Kuzatuvchi* kuzatuvchi = nullptr);

// The entry point: ishga_tushir, then exit with its code.
[[noreturn]] void run();

}  // namespace kelvor::shell
