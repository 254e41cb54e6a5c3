#include "shell/navbat.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kelvor::shell {

namespace {

// One answer on its way to the window's thread.
struct Yetkazish {
  std::shared_ptr<void> holat;  // keeps the flag below alive
  const bool* tugadi;           // read on the window's thread only
  Navbat::Javob javob;
  std::string answer;
};

struct Ish {
  Chaqiruv call;
  std::unique_ptr<Yetkazish> yetkazish;
};

}  // namespace

struct Navbat::Holat {
  Muloqotlar* dialogs;
  bool tugadi = false;  // window's thread only

  std::mutex m;
  std::condition_variable cv;
  std::deque<Ish> kutmoqda;
  bool toxta = false;
  bool band = false;
};

namespace {

gboolean deliver(gpointer data) {
  auto* y = static_cast<Yetkazish*>(data);
  if (!*y->tugadi) y->javob(std::move(y->answer));
  return G_SOURCE_REMOVE;
}

}  // namespace

Navbat::Navbat(Muloqotlar& dialogs) : holat_(std::make_shared<Holat>()) {
  holat_->dialogs = &dialogs;
  ishchi_ = std::thread([h = holat_] {
    std::unique_lock lock(h->m);
    for (;;) {
      h->cv.wait(lock, [&] { return h->toxta || !h->kutmoqda.empty(); });
      if (h->toxta) return;
      Ish ish = std::move(h->kutmoqda.front());
      h->kutmoqda.pop_front();
      h->band = true;
      lock.unlock();
      ish.yetkazish->answer = javob_qatori(ish.call, *h->dialogs);
      // Always queued on the window's loop, never run here: the answer
      // touches the web view.
      g_idle_add_full(G_PRIORITY_DEFAULT, deliver, ish.yetkazish.release(),
                      [](gpointer data) { delete static_cast<Yetkazish*>(data); });
      lock.lock();
      h->band = false;
      h->cv.notify_all();
    }
  });
}

Navbat::~Navbat() {
  if (ishchi_.joinable()) toxtat(std::chrono::seconds(5));
}

void Navbat::qosh(Chaqiruv call, Javob javob) {
  auto y = std::make_unique<Yetkazish>(Yetkazish{holat_, &holat_->tugadi, std::move(javob), {}});
  const std::lock_guard lock(holat_->m);
  holat_->kutmoqda.push_back(Ish{std::move(call), std::move(y)});
  holat_->cv.notify_all();
}

bool Navbat::toxtat(std::chrono::milliseconds grace) {
  if (!ishchi_.joinable()) return true;
  holat_->tugadi = true;
  std::deque<Ish> dropped;  // released here, on the window's thread
  std::unique_lock lock(holat_->m);
  holat_->toxta = true;
  dropped.swap(holat_->kutmoqda);
  holat_->cv.notify_all();
  const bool idle = holat_->cv.wait_for(lock, grace, [&] { return !holat_->band; });
  lock.unlock();
  if (!idle) {
    ishchi_.detach();
    return false;
  }
  ishchi_.join();
  return true;
}

}  // namespace kelvor::shell
