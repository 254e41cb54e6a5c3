// The page's calls, served one at a time in the order they came, on a worker
// thread of their own, so that the window keeps painting and taking input
// while a tool runs. The settings' read-modify-write cycles still never
// interleave: no two commands run at once.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/buyruq.h"

namespace kelvor::shell {

// Runs ish from the window's loop, always queued and never in place (the
// loop may be running in no thread at all when this is called); ish is
// destroyed there too.
void oyna_ipida(std::function<void()> ish);

// Worker side: runs korsat on the window's thread with the function that
// hands the answer back, and waits for that answer. When the function is
// released unanswered (a dialog that went away), gives bekor. The worker
// keeps no share of the answer, so that release can be seen.
template <class T>
T oynada_kut(std::function<void(std::function<void(T)>)> korsat, T bekor) {
  std::future<T> got;
  {
    auto answer = std::make_shared<std::promise<T>>();
    got = answer->get_future();
    oyna_ipida([korsat = std::move(korsat), answer = std::move(answer)]() mutable {
      korsat([answer = std::move(answer)](T v) { answer->set_value(std::move(v)); });
    });
  }
  try {
    return got.get();
  } catch (const std::future_error&) {
    return bekor;
  }
}

class Navbat {
 public:
  // Called on the window's thread with the answer line; it is also
  // destroyed there.
  using Javob = std::function<void(std::string)>;

  // Starts the worker; the system's error when its thread cannot be
  // started. dialogs answer on the worker and must outlive it.
  static std::expected<std::unique_ptr<Navbat>, std::string> yarat(Muloqotlar& dialogs);
  ~Navbat();
  Navbat(const Navbat&) = delete;
  Navbat& operator=(const Navbat&) = delete;

  // Window's thread: queues the call; javob gets its answer line later,
  // after the answers of every call queued before it.
  void qosh(Chaqiruv call, Javob javob);

  // Window's thread, once the window is gone: calls not yet started are
  // dropped and answers not yet delivered are discarded. True once the
  // worker has ended; false when the running call did not end within grace,
  // and the worker is then left to it (the process must end soon after).
  bool toxtat(std::chrono::milliseconds grace);

 private:
  Navbat() = default;
  struct Holat;
  static void ishla(std::shared_ptr<Holat> h);
  std::shared_ptr<Holat> holat_;
  std::thread ishchi_;
};

}  // namespace kelvor::shell
