/*
 * Helpers for tests that drive the real window, all turning GLib's default main context on the
 * calling thread. spin_until is the waiting primitive that the others build on: run_js waits with
 * it for the page's answer, and callers wait with it for conditions. with_window runs a test body
 * inside the program's own start-up and closes the window afterwards. when_shown polls for dialogs
 * and acts on them, and choose_in is one such action for file choosers. centre_of and click_at
 * turn page elements into screen points and real clicks, and the /proc helpers find and kill the
 * page's processes.
 */
#include "shell_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "core/process.h"

namespace kelvor::shell {

// The condition is checked before the time limit, so one that already holds returns true even with
// ms at zero; the loop sleeps 5 ms only when no source was ready, so it neither blocks on an idle
// context nor keeps a core busy.
bool spin_until(const std::function<bool()>& done, int ms) {
  const gint64 end = g_get_monotonic_time() + gint64{ms} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() >= end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  return true;
}

// The body is the body of a function, so it must return its value; a script failure or a time-out
// comes back as {"js_error": ...} instead of throwing, and a test comparing it to a plain value
// fails on the mismatch.
Json run_js(WebKitWebView* view, const std::string& body) {
  struct Result {
    bool done = false;
    Json value;
  };
  // On the heap: a late answer after a time-out must find it.
  auto* r = new Result;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            res, &error);
        if (v) {
          char* j = jsc_value_to_json(v, 0);
          // When jsc_value_to_json gives no text, the result is a null Json.
          out->value = j ? Json::parse(j) : Json();
          g_free(j);
          g_object_unref(v);
        } else {
          out->value = Json{{"js_error", error ? error->message : "?"}};
          if (error) g_error_free(error);
        }
        out->done = true;
      },
      r);
  if (!spin_until([&] { return r->done; })) {
    ADD_FAILURE() << "no answer from the page: " << body;
    return Json{{"js_error", "no answer"}};  // r is left to the late answer
  }
  Json value = std::move(r->value);
  delete r;
  return value;
}

// The observer records the window on its first call and queues the body; closing the window after
// the body ends ishga_tushir, whose code is returned. If the body never runs, ran stays false and
// the expectation fails.
int with_window(const std::function<void(const Oyna&)>& body) {
  struct Run {
    const std::function<void(const Oyna&)>& body;
    Oyna oyna;
    bool started = false, ran = false;
  } run{body, {}};
  const Kuzatuvchi k{[&](const Oyna& o) {
    // Later calls are ignored, so the body runs once even when it loads other pages.
    if (run.started) return;
    run.started = true;
    run.oyna = o;
    // From the loop itself, not inside the load signal, so that the body may
    // load other pages.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Run*>(data);
          r->body(r->oyna);
          r->ran = true;
          gtk_window_close(r->oyna.oyna);
          return G_SOURCE_REMOVE;
        },
        &run);
  }};
  const int rc = ishga_tushir(&k);
  EXPECT_TRUE(run.ran);
  return rc;
}

// Matches subtypes too; returns the first mapped one in GTK's list order, or null.
GtkWindow* shown_toplevel(GType type) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w && !found; w = w->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
      found = GTK_WINDOW(w->data);
    }
  }
  g_list_free(all);
  return found;
}

// Polls every 200 ms. Once a match is found, act runs again on every tick while that dialog stays
// mapped, so act must tolerate repeats. The job is freed when the dialog unmaps or is finalized. A
// job that never finds one polls for as long as the loop turns.
void when_shown(GType type, std::function<void(GtkWindow*)> act) {
  struct Job {
    GType type;
    std::function<void(GtkWindow*)> act;
    // The dialog this job acts on, once found; cleared when it is finalized,
    // so that a later dialog made at the same address is not taken for it.
    GtkWindow* seen = nullptr;
    bool found_once = false;
  };
  g_timeout_add(
      200,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        if (job->found_once) {
          if (job->seen && gtk_widget_get_mapped(GTK_WIDGET(job->seen))) {
            job->act(job->seen);
            return G_SOURCE_CONTINUE;
          }
          if (job->seen) {
            g_object_remove_weak_pointer(G_OBJECT(job->seen),
                                         reinterpret_cast<gpointer*>(&job->seen));
          }
          delete job;
          return G_SOURCE_REMOVE;
        }
        job->seen = shown_toplevel(job->type);
        if (job->seen) {
          job->found_once = true;
          g_object_add_weak_pointer(G_OBJECT(job->seen), reinterpret_cast<gpointer*>(&job->seen));
          job->act(job->seen);
        }
        return G_SOURCE_CONTINUE;
      },
      new Job{type, std::move(act)});
}

// Works over several ticks of when_shown: the first moves the chooser to folder, and later ones
// select and accept. With several names the whole folder is selected, and it accepts only when the
// count equals names.size(); the names themselves are not compared. An empty list accepts the
// folder itself.
std::function<void(GtkWindow*)> choose_in(const std::string& folder,
                                          const std::vector<std::string>& names) {
  return [folder, names](GtkWindow* w) {
    auto* c = GTK_FILE_CHOOSER(w);
    char* now = gtk_file_chooser_get_current_folder(c);
    const bool there = now && folder == now;
    g_free(now);
    if (!there) {
      gtk_file_chooser_set_current_folder(c, folder.c_str());
      return;
    }
    // Selecting one name puts it in the location entry, which then stands
    // for the whole choice: several are chosen as a user would, all at once.
    if (names.size() == 1) {
      gtk_file_chooser_select_filename(c, (folder + "/" + names[0]).c_str());
    } else if (names.size() > 1) {
      gtk_file_chooser_select_all(c);
    }
    GSList* chosen = gtk_file_chooser_get_filenames(c);
    const bool ready = names.empty() || g_slist_length(chosen) == names.size();
    g_slist_free_full(chosen, g_free);
    if (ready) gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
  };
}

// A negative inset takes the horizontal centre, any other takes inset pixels right of the left
// edge. The view's origin turns page coordinates into screen ones: origin (100, 50) with a box at
// x 10, y 20, height 10 and inset 3 gives (113, 75). On failure the origin itself is returned.
Point centre_of(const Oyna& o, const std::string& selector, int inset) {
  const Json r =
      run_js(o.korinish, "const b = document.querySelector(" + Json(selector).dump() +
                             ").getBoundingClientRect(); const inset = " + std::to_string(inset) +
                             ";"
                             "return [inset < 0 ? b.x + b.width / 2 : b.x + inset,"
                             " b.y + b.height / 2];");
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(o.korinish)), &x, &y);
  if (!r.is_array()) {
    ADD_FAILURE() << selector << ": " << r.dump();
    return {x, y};
  }
  return {x + static_cast<int>(r[0].get<double>()), y + static_cast<int>(r[1].get<double>())};
}

void click_at(Point p) {
  const auto done = process::run(
      "/usr/bin/xdotool", {"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"});
  ASSERT_TRUE(done) << done.error();
  ASSERT_EQ(done->exit_code, 0) << done->err;
}

// The command name in stat is in parentheses and may hold spaces or ')', so the last ')' ends it;
// the state and the parent pid follow two characters later.
std::vector<std::pair<pid_t, std::string>> own_children() {
  std::vector<std::pair<pid_t, std::string>> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (!std::ranges::all_of(name, [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    const std::string stat = test::read(e.path() / "stat");
    const size_t close = stat.rfind(')');
    const size_t open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid()) {
      found.emplace_back(std::stoi(stat.substr(0, open)), stat.substr(open + 1, close - open - 1));
    }
  }
  return found;
}

int kill_page_processes() {
  int n = 0;
  for (const auto& [pid, name] : own_children()) {
    // The kernel cuts command names to 15 characters, hence the shortened name.
    if (name == "WebKitWebProces" && kill(pid, SIGKILL) == 0) ++n;
  }
  return n;
}

// The version and device-list rules come first, then the caller's; "default" is set only for a
// non-null fallback.
Json head_unit(const std::vector<Json>& rules, const Json& fallback) {
  Json all = {
      test::rule({"version"}, "Android Debug Bridge version 1.0.41\n"),
      test::rule({"devices", "-l"}, "List of devices attached\nHU123 device product:ac8257\n\n")};
  for (const auto& r : rules) all.push_back(r);
  Json scenario{{"rules", all}};
  if (!fallback.is_null()) scenario["default"] = fallback;
  return scenario;
}

int run_all_tests(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The build lists the cases, with no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  test::Sandbox world;
  // The memory backend keeps settings written by GTK from outliving the run.
  world.env().set("GSETTINGS_BACKEND", "memory");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "these tests need a display\n";
    return 1;
  }
  return RUN_ALL_TESTS();
}

}  // namespace kelvor::shell
