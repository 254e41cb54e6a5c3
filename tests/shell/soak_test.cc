// A long run of a technician's ordinary work in several windows side by side,
// each the program in a process of its own: package lists, device lists, tab
// switches and, about once a minute, a folder chooser held open. Release
// builds once died after minutes of this with a trap inside JavaScriptCore's
// allocator, which no sanitizer sees; only time finds such a fault, so a
// window that dies is reported with its signal and the top of its backtrace.
// Each window's resident memory must also stay flat once warm, whatever its
// answers add up to: a kept answer shows there, on a build without sanitizers,
// in a run that asks for that judgement.
// KELVOR_SOAK_SECONDS (default 25), KELVOR_SOAK_WINDOWS (default 2),
// KELVOR_SOAK_PACKAGES: rows of each package list (default 300),
// KELVOR_SOAK_JUDGE_MEMORY: 1 to judge the memory (default 0: told).
#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "../unit/support.h"
#include "core/env.h"
#include "core/paket.h"
#include "shell_support.h"

namespace kelvor::shell {
namespace {

// Longer than the web view keeps an idle script context (about 10 s).
constexpr int kHoldSeconds = 12;
constexpr int kChooserEverySeconds = 60;
// Beyond its time a window may take its start-up, its last action (each wait
// bounded by kLimit) and its closing.
constexpr int kSlackSeconds = kLimitMs / 1000 + 60;
// The page draws at most this many package rows.
constexpr int kDrawnRows = 400;
constexpr double kMiB = 1 << 20;
// A window's resident memory may grow by the slack and this share of what
// the answers it was given add up to, after it has warmed up. The sanitizers
// hold freed memory back, so there it is told, not judged.
constexpr double kMemorySlack = 16 * kMiB;
constexpr double kMemoryShare = 0.25;
// A kept answer shows only once the answers outweigh that slack: with this
// much answered since warm-up, keeping even each answer once passes the
// limit by half as much again. Realistic lists (300 rows, about 29 KiB) add
// up to that only over hours, so a run judges memory only when asked, with
// lists large enough for it; such a window works on past its time until its
// answers add up to this, for at most kExtraSeconds more, so that a loaded
// machine makes a run longer, not a check that cannot fail.
constexpr double kJudgedAnswers = 48 * kMiB;
constexpr int kExtraSeconds = 300;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kSerial = "HU123";
const std::vector<std::string> kListPackages = {"-s",   "HU123",    "shell", "pm",
                                                "list", "packages", "-f",    "-3"};
const std::vector<std::string> kListDevices = {"devices", "-l"};

int setting(const char* name, int fallback) {
  const auto v = env::get(name);
  return v && !v->empty() ? std::stoi(*v) : fallback;
}

double seconds_since(gint64 start) { return double(g_get_monotonic_time() - start) / 1e6; }

// What pm prints: every third row a factory package, the rest installed ones.
std::string package_list(int rows) {
  std::string out;
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    out += i % 3 == 0 ? "package:/system/priv-app/Zavod" + n + "/Zavod" + n +
                            ".apk=uz.tarvona.zavod" + n + "\n"
                      : "package:/data/app/~~k" + n + "==/uz.tarvona.ilova" + n +
                            "-1/base.apk=uz.tarvona.ilova" + n + "\n";
  }
  return out;
}

// The answer line of one package list, as the page receives it.
size_t answer_bytes(int rows) {
  return json::write_compact(Json{{"javob", paketlar_oqi(package_list(rows), {"/system/"})}})
      .size();
}

// What a window did, kept in its folder after every action so that a window
// that dies still tells how far it came; and its resident memory in KiB once
// warmed up (with the package lists done by then) and at the end.
struct Counts {
  int paketlar = 0, qurilmalar = 0, tablar = 0, tanlovlar = 0;
  std::string xato;
  int paketlar_isigach = 0;
  long xotira_isigach = 0, xotira_oxirida = 0;
};

std::string counts_file(const std::string& dir) { return dir + "/soak.json"; }

void save(const std::string& dir, const Counts& c) {
  const Json j{{"paketlar", c.paketlar},
               {"qurilmalar", c.qurilmalar},
               {"tablar", c.tablar},
               {"tanlovlar", c.tanlovlar},
               {"xato", c.xato},
               {"paketlar_isigach", c.paketlar_isigach},
               {"xotira_isigach", c.xotira_isigach},
               {"xotira_oxirida", c.xotira_oxirida}};
  test::write(counts_file(dir) + ".new", j.dump());
  std::filesystem::rename(counts_file(dir) + ".new", counts_file(dir));
}

std::optional<Counts> load(const std::string& dir) {
  const Json j = Json::parse(test::read(counts_file(dir)), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return Counts{j.value("paketlar", 0),        j.value("qurilmalar", 0),
                j.value("tablar", 0),          j.value("tanlovlar", 0),
                j.value("xato", ""),           j.value("paketlar_isigach", 0),
                j.value("xotira_isigach", 0L), j.value("xotira_oxirida", 0L)};
}

// This process's resident memory in KiB.
long resident_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// A window's own run, in the child.

class Driver {
 public:
  Driver(const Oyna& o, std::string dir, int rows, bool judged)
      : o_(o),
        dir_(std::move(dir)),
        rows_(rows),
        judged_(judged),
        answer_(double(answer_bytes(rows))) {}

  // Works until the time is up; false with c.xato set when something did not
  // come as a user would see it.
  bool run(int seconds) {
    const gint64 start = g_get_monotonic_time();
    const gint64 end = start + gint64{seconds} * G_USEC_PER_SEC;
    if (!spin_until([&] { return text("el('tanlangan').textContent") == kSerial; })) {
      return fail("the device was never chosen");
    }
    const std::array<const char*, 5> others = {"simsiz", "malumot", "apk", "yozuv", "emulyator"};
    // The first round holds a chooser whenever the run is long enough for one.
    gint64 next_chooser = seconds >= kHoldSeconds ? start : G_MAXINT64;
    // Memory is judged from a quarter of the way on, past the first chooser
    // and what the first lists leave in caches.
    const gint64 warm = start + gint64{seconds} * G_USEC_PER_SEC / 4;
    const gint64 last = end + gint64{judged_ ? kExtraSeconds : 0} * G_USEC_PER_SEC;
    const auto working = [&] {
      const gint64 now = g_get_monotonic_time();
      return now < end || (now < last && answered_since_warm() < kJudgedAnswers);
    };
    for (size_t round = 0; working(); ++round) {
      if (c.xotira_isigach == 0 && g_get_monotonic_time() >= warm) {
        c.paketlar_isigach = c.paketlar;
        c.xotira_isigach = resident_kib();
      }
      if (!open_tab("paketlar") || !load_packages() || !open_tab("qurilmalar") ||
          !refresh_devices() || !open_tab(others[(2 * round) % others.size()]) ||
          !open_tab(others[(2 * round + 1) % others.size()])) {
        return false;
      }
      const gint64 now = g_get_monotonic_time();
      if (now >= next_chooser && (round == 0 || now + kHoldSeconds * G_USEC_PER_SEC < end)) {
        next_chooser = now + gint64{kChooserEverySeconds} * G_USEC_PER_SEC;
        if (!hold_chooser()) return false;
      }
    }
    c.xotira_oxirida = resident_kib();
    save(dir_, c);
    return true;
  }

  Counts c;

 private:
  double answered_since_warm() const {
    return c.xotira_isigach == 0 ? 0 : double(c.paketlar - c.paketlar_isigach) * answer_;
  }

  Json js(const std::string& body) { return run_js(o_.korinish, body); }

  std::string text(const std::string& expr) {
    const Json v = js("return " + expr + ";");
    return v.is_string() ? v.get<std::string>() : v.dump();
  }

  bool done(int& action) {
    ++action;
    save(dir_, c);
    return true;
  }

  bool fail(const std::string& why) {
    c.xato = why;
    save(dir_, c);
    return false;
  }

  int log_lines() { return js("return el('jurnal').children.length;").get<int>(); }

  // Waits for a log line after the first `before` that holds `want`; a red
  // line (a command's failure) ends the wait at once.
  bool wait_for_line(int before, const std::string& want) {
    const std::string body =
        "const j = el('jurnal').children;"
        "for (let i = " +
        std::to_string(before) +
        "; i < j.length; ++i) {"
        "  if (j[i].className === 'j-xato' || j[i].textContent.includes(" +
        Json(want).dump() +
        ")) return [j[i].className, j[i].textContent]; }"
        "return null;";
    Json line;
    if (!spin_until([&] { return !(line = js(body)).is_null(); })) {
      return fail("no log line «" + want + "»");
    }
    if (!line.is_array()) return fail("waiting for «" + want + "»: " + line.dump());
    if (line[0] == "j-xato") return fail("the page logged a failure: " + line[1].dump());
    return true;
  }

  bool open_tab(const std::string& tab) {
    js("document.querySelector(\".tab[data-tab='" + tab + "']\").click(); return 0;");
    if (!spin_until(
            [&] { return text("document.querySelector('.tab.faol').dataset.tab") == tab; })) {
      return fail("the tab " + tab + " never opened");
    }
    return done(c.tablar);
  }

  bool load_packages() {
    const int before = log_lines();
    js("el('btn-paketlar').click(); return 0;");
    if (!wait_for_line(before, std::to_string(rows_) + " ta paket yuklandi.")) return false;
    const Json drawn =
        js("return [el('paketlar-royxat').querySelectorAll('.qurilma').length,"
           " el('paket-soni').textContent];");
    const Json want{std::min(rows_, kDrawnRows),
                    std::to_string(rows_) + " / " + std::to_string(rows_)};
    if (drawn != want) return fail("the package table: " + drawn.dump());
    return done(c.paketlar);
  }

  bool refresh_devices() {
    const int before = log_lines();
    js("el('btn-yangila').click(); return 0;");
    // The refresh's last line: the one device chosen again.
    if (!wait_for_line(before, "Tanlandi: " + kSerial)) return false;
    const Json drawn =
        js("return [...el('qurilmalar-royxat').querySelectorAll('.qurilma')]"
           ".map((q) => q.dataset.serial);");
    if (drawn != Json::array({kSerial})) return fail("the device list: " + drawn.dump());
    return done(c.qurilmalar);
  }

  // The backup root's folder chooser, answered only after kHoldSeconds.
  bool hold_chooser() {
    if (!open_tab("zaxira")) return false;
    const std::string root = dir_ + "/zaxiralar";
    std::filesystem::create_directories(root);
    js("el('zax-ildiz').value = ''; return 0;");
    const gint64 until = g_get_monotonic_time() + kHoldSeconds * G_USEC_PER_SEC;
    when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, [until, pick = choose_in(root, {})](GtkWindow* w) {
      if (g_get_monotonic_time() >= until) pick(w);
    });
    js("el('btn-zax-tanla').click(); return 0;");
    if (!spin_until([&] { return text("el('zax-ildiz').value") == root; })) {
      return fail("the held chooser's folder never reached the page");
    }
    return done(c.tanlovlar);
  }

  const Oyna& o_;
  const std::string dir_;
  const int rows_;
  const bool judged_;
  const double answer_;  // the bytes of one package answer
};

// A fatal signal writes its number and the backtrace to standard error (the
// window's file), then ends the process by the signal itself, so that the
// parent sees it in the exit status.
constexpr std::array kFatal = {SIGTRAP, SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};
std::array<std::string, NSIG> crash_lines;

void report_crash(int sig) {
  const std::string& line = crash_lines[static_cast<size_t>(sig)];
  if (::write(2, line.data(), line.size()) < 0) {
    // Nothing left to tell it to.
  }
  std::array<void*, 64> frames;
  backtrace_symbols_fd(frames.data(), backtrace(frames.data(), frames.size()), 2);
  // The system may have called a handler installed after ours that passed
  // the signal on (JavaScriptCore's, for SIGSEGV and SIGBUS), still blocking
  // it: a raise would come back there, and round again.
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

void install_crash_report() {
  // The first backtrace loads the unwinder; not inside a handler.
  std::array<void*, 1> warm;
  backtrace(warm.data(), 1);
  for (const int sig : kFatal) {
    crash_lines[static_cast<size_t>(sig)] =
        "soak: signal " + std::to_string(sig) + " (SIG" + sigabbrev_np(sig) + "), backtrace:\n";
    struct sigaction sa {};
    sa.sa_handler = report_crash;
    // A fault inside the report itself ends the process at once.
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

int soak_window(int number, const std::string& dir, int seconds, int rows, bool judged) {
  install_crash_report();
  Counts counts;
  const int rc = with_window([&](const Oyna& o) {
    // Side by side, as far as the screen allows; they overlap.
    gtk_window_move(o.oyna, (number - 1) % 2 * 480, (number - 1) / 2 % 2 * 420);
    Driver d(o, dir, rows, judged);
    d.run(seconds);
    counts = d.c;
  });
  save(dir, counts);
  if (!counts.xato.empty()) {
    std::cerr << "soak: " << counts.xato << "\n";
    return 1;
  }
  return rc;
}

// ---------------------------------------------------------------------------
// The parent.

std::string describe(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return "signal " + std::to_string(sig) + " (SIG" + sigabbrev_np(sig) + ")";
  }
  return "exit code " + std::to_string(WEXITSTATUS(status));
}

// The window's report of a fatal signal and the frames after it, or else the
// end of its standard error.
std::string crash_report_of(const std::string& file) {
  // Read as a stream: a long run's standard error may be large.
  std::ifstream in(file);
  std::vector<std::string> report;
  std::deque<std::string> tail;
  for (std::string l; report.size() < 24 && std::getline(in, l);) {
    if (!report.empty() || l.starts_with("soak: signal")) {
      report.push_back(std::move(l));
    } else {
      tail.push_back(std::move(l));
      if (tail.size() > 20) tail.pop_front();
    }
  }
  std::string out = report.empty() ? "(no backtrace; the end of its standard error)\n" : "";
  for (const auto& l : report.empty() ? std::vector(tail.begin(), tail.end()) : report) {
    out += "  " + l + "\n";
  }
  return out;
}

struct Window {
  int number = 0;
  std::unique_ptr<test::Sandbox> box;
  std::unique_ptr<test::FakeTool> adb;
  pid_t pid = -1;
  gint64 started = 0;
  std::optional<int> status;
  double lived = 0;
  std::string err() const { return box->dir() / "stderr"; }
};

// Starts the test program's window mode; its outputs go to files of its
// folder, and it dies with this process.
pid_t start_window(const Window& w, int seconds, int rows, bool judged) {
  const std::vector<std::string> args = {
      *env::executable_path(), "--pencere",          std::to_string(w.number), w.box->dir().path(),
      std::to_string(seconds), std::to_string(rows), judged ? "1" : "0"};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int out =
      ::open((w.box->dir() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(w.err().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = out < 0 || err < 0 ? -1 : fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  return pid;
}

TEST(Soak, WindowsSideBySideLiveThroughOrdinaryWork) {
  const int seconds = setting("KELVOR_SOAK_SECONDS", 25);
  const int count = setting("KELVOR_SOAK_WINDOWS", 2);
  const int rows = setting("KELVOR_SOAK_PACKAGES", 300);
  const bool judged = setting("KELVOR_SOAK_JUDGE_MEMORY", 0) != 0;
  ASSERT_GT(count, 0);
  ASSERT_FALSE(judged && kSanitized)
      << "memory cannot be judged on a sanitized build: the sanitizers hold freed memory back";
  std::cout << count << " windows for " << seconds << " s, " << rows << " rows per package list, "
            << (judged ? "memory judged" : "memory told") << "\n";
  // The windows' web and network processes, and any tool still running when
  // a window ends, come to this process then, to be waited for.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

  // Each window gets a world of its own, set up just before it starts: a
  // Sandbox sets the environment that the child inherits.
  std::vector<Window> windows(static_cast<size_t>(count));
  const gint64 start = g_get_monotonic_time();
  for (int i = 0; i < count; ++i) {
    Window& w = windows[static_cast<size_t>(i)];
    w.number = i + 1;
    w.box = std::make_unique<test::Sandbox>();
    w.adb = std::make_unique<test::FakeTool>(
        w.box->bin(), "adb", head_unit({test::rule(kListPackages, package_list(rows))}));
    w.box->env().set("KELVOR_ADB", w.adb->path());
    w.pid = start_window(w, seconds, rows, judged);
    w.started = g_get_monotonic_time();
    ASSERT_GT(w.pid, 0) << std::strerror(errno);
  }

  const int allowed = seconds + (judged ? kExtraSeconds : 0) + kSlackSeconds;
  const gint64 limit = start + gint64{allowed} * G_USEC_PER_SEC;
  const auto ended = [&](Window& w, int status) {
    w.status = status;
    w.lived = seconds_since(w.started);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::cout << "window " << w.number << " ended after " << int(w.lived)
                << " s: " << describe(status) << std::endl;
    }
  };
  const auto running = [&] {
    return std::ranges::count_if(windows, [](const Window& w) { return !w.status; });
  };
  // Reaps whatever has ended, a window or a process it left to this one.
  const auto reap = [&] {
    int status = 0;
    pid_t p = 0;
    while ((p = waitpid(-1, &status, WNOHANG)) > 0) {
      const auto w = std::ranges::find(windows, p, &Window::pid);
      if (w != windows.end()) ended(*w, status);
    }
    return p < 0 && errno == ECHILD;
  };
  while (running() > 0 && g_get_monotonic_time() < limit) {
    reap();
    if (running() > 0) g_usleep(100 * 1000);
  }
  for (auto& w : windows) {
    if (w.status) continue;
    ADD_FAILURE() << "window " << w.number << " did not end within " << allowed << " s";
    kill(w.pid, SIGKILL);
    int status = 0;
    waitpid(w.pid, &status, 0);
    ended(w, status);
  }

  // Every process the windows started ends with them.
  if (!test::wait_until(reap)) {
    std::string left;
    for (const auto& [pid, name] : own_children()) {
      left += "\n  " + std::to_string(pid) + " " + name;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ADD_FAILURE() << "processes left after their windows ended:" << left;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);

  for (const auto& w : windows) {
    const std::string dir = w.box->dir().path();
    const Counts c = load(dir).value_or(Counts{});
    std::cout << "window " << w.number << ": lived " << int(w.lived) << " s, " << c.paketlar
              << " package lists, " << c.qurilmalar << " device lists, " << c.tablar
              << " tab switches, " << c.tanlovlar << " choosers held; " << describe(*w.status)
              << std::endl;
    const int status = *w.status;
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << "window " << w.number << " died after " << int(w.lived)
                    << " s: " << describe(status) << "\n"
                    << crash_report_of(w.err());
      continue;
    }
    if (WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "window " << w.number << " ended after " << int(w.lived) << " s with "
                    << describe(status) << (c.xato.empty() ? "" : ": " + c.xato) << "\n"
                    << crash_report_of(w.err());
      continue;
    }
    // A window that ended well did what it says, through its adb: one run per
    // package list, one per device list beside the page's own at start-up.
    const auto calls = w.adb->calls();
    EXPECT_EQ(std::ranges::count(calls, kListPackages), c.paketlar) << "window " << w.number;
    EXPECT_EQ(std::ranges::count(calls, kListDevices), c.qurilmalar + 1) << "window " << w.number;
    EXPECT_GT(c.paketlar, 0) << "window " << w.number;
    EXPECT_GT(c.qurilmalar, 0) << "window " << w.number;
    EXPECT_GE(c.tablar, 4 * c.paketlar) << "window " << w.number;
    if (seconds >= kHoldSeconds) {
      EXPECT_GT(c.tanlovlar, 0) << "window " << w.number;
    }
    // What the window kept of the answers it was given since it warmed up.
    const double answers = double(c.paketlar - c.paketlar_isigach) * double(answer_bytes(rows));
    const double grown = double(c.xotira_oxirida - c.xotira_isigach) * 1024;
    std::printf(
        "window %d: %.1f MiB resident once warm, %+.1f MiB by the end, over %d package "
        "lists of %.1f MiB in all\n",
        w.number, double(c.xotira_isigach) / 1024, grown / kMiB, c.paketlar - c.paketlar_isigach,
        answers / kMiB);
    if (!judged) {
      std::cout << "window " << w.number << ": memory told, not judged ("
                << (kSanitized ? "the sanitizers hold freed memory back"
                               : "KELVOR_SOAK_JUDGE_MEMORY=1 judges it, with answers enough to "
                                 "outweigh the slack")
                << ")" << std::endl;
    } else {
      EXPECT_GT(c.xotira_isigach, 0) << "window " << w.number << " never warmed up";
      EXPECT_GE(answers, kJudgedAnswers)
          << "window " << w.number << " was given too little to judge what it keeps";
      EXPECT_LT(grown, kMemorySlack + answers * kMemoryShare)
          << "window " << w.number << " kept what its answers added up to";
    }
  }
  // Each Sandbox restores what the one before it set.
  while (!windows.empty()) windows.pop_back();
}

}  // namespace
}  // namespace kelvor::shell

int main(int argc, char** argv) {
  // One window of the soak: its number, folder, seconds, package rows and
  // whether its memory is judged.
  if (argc == 7 && std::string(argv[1]) == "--pencere") {
    return kelvor::shell::soak_window(std::stoi(argv[2]), argv[3], std::stoi(argv[4]),
                                      std::stoi(argv[5]), std::string(argv[6]) == "1");
  }
  return kelvor::shell::run_all_tests(argc, argv);
}
