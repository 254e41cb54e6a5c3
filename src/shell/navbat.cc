/*
 * Serves the page's calls one at a time on a single worker thread in queue order, and carries each
 * answer back to the GLib main loop through an idle callback. Holat is shared by the Navbat and
 * its worker and is guarded by m. tugadi is shared further with every answer on its way, so a stop
 * can silence answers already posted.
 */
#include "shell/navbat.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

#include "core/fs.h"

namespace kelvor::shell {

void oyna_ipida(std::function<void()> ish) {
  // The source fires once and is then removed; its destroy notify deletes the heap copy, so ish's
  // captures are also destroyed on the loop's thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(ish)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

struct Ish {
  Chaqiruv call;
  Navbat::Javob javob;
};

}  // namespace

// The worker holds its own shared_ptr to this, so the state outlives a Navbat whose worker was
// detached. band is true while a call runs outside the lock.
struct Navbat::Holat {
  Muloqotlar* dialogs;
  // Set once the window is gone; read on the window's thread only, by every
  // answer still on its way.
  std::shared_ptr<bool> tugadi = std::make_shared<bool>(false);

  std::mutex m;
  std::condition_variable cv;
  std::deque<Ish> kutmoqda;
  bool toxta = false;
  bool band = false;
};

std::expected<std::unique_ptr<Navbat>, std::string> Navbat::yarat(Muloqotlar& dialogs) {
  std::unique_ptr<Navbat> n(new Navbat);
  n->holat_ = std::make_shared<Holat>();
  n->holat_->dialogs = &dialogs;
  try {
    // A thread that cannot start throws system_error, and its code becomes the error text.
    n->ishchi_ = std::thread(ishla, n->holat_);
  } catch (const std::system_error& e) {
    return std::unexpected("the command worker cannot be started: " +
                           fs::os_error(e.code().value()));
  }
  return n;
}

void Navbat::ishla(std::shared_ptr<Holat> h) {
  std::unique_lock lock(h->m);
  for (;;) {
    h->cv.wait(lock, [&] { return h->toxta || !h->kutmoqda.empty(); });
    // A stop wins over queued work, although toxtat has already emptied the queue by then.
    if (h->toxta) return;
    Ish ish = std::move(h->kutmoqda.front());
    h->kutmoqda.pop_front();
    h->band = true;
    // The lock is released during the call, so qosh can queue more and toxtat can set its flags
    // meanwhile.
    lock.unlock();
    // The answer and its callback travel to the window's thread, where the
    // callback is released too: it may hold the toolkit's objects.
    oyna_ipida([tugadi = h->tugadi, javob = std::move(ish.javob),
                answer = javob_qatori(ish.call, *h->dialogs)] {
      // The call itself ran on the worker, in the capture of answer, before posting. Because
      // tugadi is set on the window's thread, an answer posted before a stop but run after it is
      // dropped.
      if (!*tugadi) javob(answer);
    });
    lock.lock();
    h->band = false;
    // This wakes toxtat's wait_for once the running call has ended.
    h->cv.notify_all();
  }
}

Navbat::~Navbat() {
  // A Navbat not already stopped is stopped here with five seconds' grace.
  if (ishchi_.joinable()) toxtat(std::chrono::seconds(5));
}

void Navbat::qosh(Chaqiruv call, Javob javob) {
  const std::lock_guard lock(holat_->m);
  holat_->kutmoqda.push_back(Ish{std::move(call), std::move(javob)});
  holat_->cv.notify_all();
}

bool Navbat::toxtat(std::chrono::milliseconds grace) {
  if (!ishchi_.joinable()) return true;
  *holat_->tugadi = true;
  // dropped is declared before the lock, so it is destroyed after the unlock: the dropped
  // callbacks are released without the mutex, on this thread.
  std::deque<Ish> dropped;  // released here, on the window's thread
  std::unique_lock lock(holat_->m);
  holat_->toxta = true;
  dropped.swap(holat_->kutmoqda);
  holat_->cv.notify_all();
  // With no call running, this returns at once; otherwise it waits up to grace for band to clear.
  const bool idle = holat_->cv.wait_for(lock, grace, [&] { return !holat_->band; });
  lock.unlock();
  if (!idle) {
    // The detached worker keeps Holat alive through its own shared_ptr, and it returns once it
    // sees toxta after its call.
    ishchi_.detach();
    return false;
  }
  ishchi_.join();
  return true;
}

}  // namespace kelvor::shell
