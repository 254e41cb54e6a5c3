// The command worker without a display: calls in order, the calls dropped
// when it stops, every answer callback released on the window's thread, and
// dialogs that never answer. The window's thread is this test's main thread,
// turning GLib's default loop.
#include "shell/navbat.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../unit/support.h"

namespace kelvor::shell {
namespace {

// Turns the loop until done() holds or the suite's limit passes.
bool turn_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + test::kLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Dialogs that answer from the test: a confirmation names itself in the
// order it was asked and is held while its title is "kut" until released; a
// file chooser throws.
class Dialogs : public test::NoDialogs {
 public:
  bool tasdiqla(const std::string& sarlavha, const std::string&) override {
    std::unique_lock lock(m_);
    asked_.push_back(sarlavha);
    cv_.notify_all();
    if (sarlavha == "kut") cv_.wait(lock, [&] { return released_; });
    return true;
  }
  std::optional<std::string> fayl_tanla(const FaylDialogi& d) override {
    if (d.sarlavha == "xotira") throw std::bad_alloc();
    if (d.sarlavha == "boshqa") throw 7;
    throw std::runtime_error("disk yo\u02BBq");
  }
  void release() {
    const std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  std::vector<std::string> asked() {
    const std::lock_guard lock(m_);
    return asked_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> asked_;
  bool released_ = false;
};

Chaqiruv confirm(const std::string& sarlavha) {
  return {"tasdiqla", Json{{"sarlavha", sarlavha}, {"matn", "?"}}};
}

// What became of each answer callback: the answers it got, and the thread
// on which its last copy went.
struct Record {
  std::mutex m;
  std::vector<std::string> answers;  // "index: line", in the order delivered
  std::map<int, int> copies;         // live copies of each callback
  std::vector<std::thread::id> released_on;
};

// An answer callback that writes into the record.
struct Probe {
  std::shared_ptr<Record> r;
  int index;
  Probe(std::shared_ptr<Record> rec, int i) : r(std::move(rec)), index(i) { count(+1); }
  Probe(const Probe& o) : r(o.r), index(o.index) { count(+1); }
  ~Probe() { count(-1); }
  void count(int d) const {
    const std::lock_guard lock(r->m);
    if ((r->copies[index] += d) == 0) r->released_on.push_back(std::this_thread::get_id());
  }
  void operator()(const std::string& answer) const {
    const std::lock_guard lock(r->m);
    r->answers.push_back(std::to_string(index) + ": " + answer);
  }
};

Navbat::Javob probe(const std::shared_ptr<Record>& r, int i) {
  return [p = Probe(r, i)](std::string answer) { p(answer); };
}

size_t answered(Record& r) {
  const std::lock_guard lock(r.m);
  return r.answers.size();
}

TEST(Navbat, AnswersInTheOrderAskedAndSurvivesACallThatThrows) {
  Dialogs dialogs;
  auto navbat = Navbat::yarat(dialogs);
  ASSERT_TRUE(navbat) << navbat.error();
  auto r = std::make_shared<Record>();
  const std::vector<Chaqiruv> calls = {
      confirm("bir"),
      {"fayl_tanla", Json{{"sarlavha", "t"}, {"filtr", ""}, {"kengaytmalar", Json::array()}}},
      confirm("ikki"),
      {"fayl_tanla", Json{{"sarlavha", "xotira"}, {"filtr", ""}, {"kengaytmalar", Json::array()}}},
      {"fayl_tanla", Json{{"sarlavha", "boshqa"}, {"filtr", ""}, {"kengaytmalar", Json::array()}}},
      {"yoq_buyruq", {}},
      confirm("uch"),
  };
  for (size_t i = 0; i < calls.size(); ++i) (*navbat)->qosh(calls[i], probe(r, int(i)));
  ASSERT_TRUE(turn_until([&] { return answered(*r) == calls.size(); }));
  EXPECT_EQ(r->answers, (std::vector<std::string>{
                            "0: {\"javob\":true}",
                            "1: {\"xato\":\"command fayl_tanla failed: disk yo\u02BBq\"}",
                            "2: {\"javob\":true}",
                            "3: {\"xato\":\"command fayl_tanla failed: std::bad_alloc\"}",
                            "4: {\"xato\":\"command fayl_tanla failed\"}",
                            "5: {\"xato\":\"Command yoq_buyruq not found\"}",
                            "6: {\"javob\":true}",
                        }));
  EXPECT_EQ(dialogs.asked(), (std::vector<std::string>{"bir", "ikki", "uch"}));
  EXPECT_TRUE((*navbat)->toxtat(std::chrono::milliseconds(0)));
  navbat->reset();
  const std::lock_guard lock(r->m);
  EXPECT_EQ(r->released_on.size(), calls.size());
  for (const auto& id : r->released_on) EXPECT_EQ(id, std::this_thread::get_id());
}

// Stopped while a call runs: no answer reaches a window that is gone, and
// every callback is still released on the window's thread, the late one
// too. The stop waits for the running call only its grace; calls queued
// behind a call that outlives it are dropped unrun.
TEST(Navbat, StopDropsTheQueueAndWaitsForTheRunningCallOnlyItsGrace) {
  struct Case {
    const char* what;
    bool ends_in_grace;
    int queued;
  };
  for (const auto& c : {Case{"the running call ends within the grace", true, 0},
                        Case{"it outlives the grace", false, 3}}) {
    SCOPED_TRACE(c.what);
    Dialogs dialogs;
    auto navbat = Navbat::yarat(dialogs);
    ASSERT_TRUE(navbat) << navbat.error();
    auto r = std::make_shared<Record>();
    (*navbat)->qosh(confirm("kut"), probe(r, 0));
    for (int i = 1; i <= c.queued; ++i) (*navbat)->qosh(confirm("navbatda"), probe(r, i));
    ASSERT_TRUE(test::wait_until([&] { return dialogs.asked().size() == 1; }));

    std::thread releaser;
    if (c.ends_in_grace) releaser = std::thread([&] { dialogs.release(); });
    const bool ended = (*navbat)->toxtat(c.ends_in_grace ? std::chrono::milliseconds(test::kLimit)
                                                         : std::chrono::milliseconds(50));
    EXPECT_EQ(ended, c.ends_in_grace);
    if (releaser.joinable()) releaser.join();
    if (!ended) dialogs.release();  // lets the left worker end
    // The dropped ones at the stop, the running call's once its answer is
    // thrown away on the window's thread.
    const size_t all = 1 + static_cast<size_t>(c.queued);
    ASSERT_TRUE(turn_until([&] {
      const std::lock_guard lock(r->m);
      return r->released_on.size() >= all;
    }));
    navbat->reset();
    EXPECT_EQ(dialogs.asked(), std::vector<std::string>{"kut"});
    EXPECT_EQ(answered(*r), 0u);
    const std::lock_guard lock(r->m);
    EXPECT_EQ(r->released_on.size(), all);
    for (const auto& id : r->released_on) EXPECT_EQ(id, std::this_thread::get_id());
  }
}

// A dialog asked from the worker: shown on the window's thread; its answer,
// or the cancelled one when it goes away without answering.
TEST(Navbat, AWorkerWaitsForTheWindowsAnswerOrItsRelease) {
  struct Case {
    const char* what;
    std::function<void(std::function<void(int)>)> show;
    int expected;
  };
  std::function<void(int)> kept;
  const Case cases[] = {
      {"answered at once", [](std::function<void(int)> done) { done(5); }, 5},
      {"answered on a later turn of the loop",
       [](std::function<void(int)> done) { oyna_ipida([done] { done(6); }); }, 6},
      {"released unanswered", [](std::function<void(int)>) {}, -1},
      {"kept, then released unanswered",
       [&](std::function<void(int)> done) {
         kept = std::move(done);
         oyna_ipida([&] { kept = nullptr; });
       },
       -1},
  };
  const auto window = std::this_thread::get_id();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> done = false;
    std::thread::id shown_on;
    int got = 0;
    std::thread worker([&] {
      got = oynada_kut<int>(
          [&](std::function<void(int)> answer) {
            shown_on = std::this_thread::get_id();
            c.show(std::move(answer));
          },
          -1);
      done = true;
    });
    if (!turn_until([&] { return done.load(); })) {
      // The worker cannot be joined, nor left with this frame's variables.
      std::cerr << c.what << ": the worker still waits for its answer\n";
      std::_Exit(1);
    }
    worker.join();
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(shown_on, window);
  }
}

}  // namespace
}  // namespace kelvor::shell
