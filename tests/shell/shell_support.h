// Helpers of the tests that drive GTK and the program's window under a
// virtual X server: waiting on the loop, scripts in the page, dialogs
// answered as a user would, clicks through the X server.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../unit/support.h"
#include "core/json.h"
#include "shell/app.h"

namespace kelvor::shell {

// The unit tests' one limit for every wait, in milliseconds.
inline constexpr int kLimitMs = static_cast<int>(std::chrono::milliseconds(test::kLimit).count());

// Runs the loop until done() holds or ms pass; gives done().
bool spin_until(const std::function<bool()>& done, int ms = kLimitMs);

// Runs an async function body in the page; its value as JSON, or
// {"js_error": message} when it throws.
Json run_js(WebKitWebView* view, const std::string& body);

// Starts the program's window, runs body from the loop once the page has
// loaded, then closes the window; gives the exit code of the start-up and
// loop.
int with_window(const std::function<void(const Oyna&)>& body);

// A toplevel of the given type that is on the screen, or null.
GtkWindow* shown_toplevel(GType type);

// Acts on the shown toplevel of the given type as a user would: act runs
// every 200 ms until that dialog is gone (a file chooser answers only once
// it has loaded the folder of the chosen name).
void when_shown(GType type, std::function<void(GtkWindow*)> act);

// An act for when_shown: the file chooser goes to folder, chooses the named
// files in it (all of them for more than one name) or, with no names, the
// folder itself, and accepts.
std::function<void(GtkWindow*)> choose_in(const std::string& folder,
                                          const std::vector<std::string>& names);

// The screen position of a point of the page element that selector finds:
// its centre, or, with an inset, that many pixels right of its left edge at
// half its height.
struct Point {
  int x = 0, y = 0;
};
Point centre_of(const Oyna& o, const std::string& selector, int inset = -1);

// A press and release of the first button at p, sent through the X server as
// a user's click is.
void click_at(Point p);

// The processes whose parent is this one, as pid and name (the kernel's,
// cut to 15 bytes).
std::vector<std::pair<pid_t, std::string>> own_children();

// Ends the page's process of every web view of this process as a crash
// would (SIGKILL), and gives how many there were.
int kill_page_processes();

// Creates the file release when the scope is left: a body that stops early
// still lets a tool that the test holds end, and with it the program's last
// call.
class Releases {
 public:
  explicit Releases(std::string release) : release_(std::move(release)) {}
  ~Releases() {
    if (!std::filesystem::exists(release_)) test::write(release_, "");
  }
  Releases(const Releases&) = delete;
  Releases& operator=(const Releases&) = delete;

 private:
  std::string release_;
};

// The scenario of a fake adb that sees one device, HU123: its version, the
// device list, then the given rules; fallback answers everything else.
Json head_unit(const std::vector<Json>& rules = {}, const Json& fallback = nullptr);

// The test program's main after its own modes: every test in a world of the
// program's own (home, XDG folders, settings of the toolkit in memory) on
// the display that xvfb-run gives; a list of the cases needs no display.
int run_all_tests(int argc, char** argv);

}  // namespace kelvor::shell
