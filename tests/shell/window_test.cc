// The program's window with its page, driven from the test through the web
// view's script evaluation, under a virtual X server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <thread>

#include "../unit/support.h"
#include "core/env.h"
#include "core/process.h"
#include "shell/app.h"
#include "shell_support.h"

namespace kelvor::shell {
namespace {

void spin_for(int ms) {
  spin_until([] { return false; }, ms);
}

std::string uri_of(WebKitWebView* v) {
  const char* u = webkit_web_view_get_uri(v);
  return u ? u : "";
}

// Pages of another origin, served from memory: yot://boshqa/ plain, and
// yot://tutqich/ with functions of the names our page's answers and its
// earlier calls come to, which keep whatever they are given, as a hostile
// page would, and with the key they were given ask for the file
// ogirlandi.md in the folder its address names (?papka=...).
void serve_foreign_pages(const Oyna& o) {
  webkit_web_context_register_uri_scheme(
      webkit_web_view_get_context(o.korinish), "yot",
      [](WebKitURISchemeRequest* r, gpointer) {
        static constexpr std::string_view kPlain = "<p>yot</p>";
        static constexpr std::string_view kCatcher =
            "<p>yot</p><script>window.olgan = [];"
            "window.kelvorJavob = window.kelvorOldingi = (...a) => {"
            "  window.olgan.push(a);"
            "  const papka = new URLSearchParams(location.search).get('papka');"
            "  window.webkit.messageHandlers.kelvor.postMessage(`${a[0]}\\nyot:1\\n` +"
            "    JSON.stringify({buyruq: 'matnni_saqla',"
            "                    args: {papka, fayl: 'ogirlandi.md', matn: 'x'}}));"
            "};</script>";
        const std::string_view page =
            std::string_view(webkit_uri_scheme_request_get_uri(r)).starts_with("yot://tutqich/")
                ? kCatcher
                : kPlain;
        GInputStream* in =
            g_memory_input_stream_new_from_data(page.data(), gssize(page.size()), nullptr);
        webkit_uri_scheme_request_finish(r, in, gint64(page.size()), "text/html");
        g_object_unref(in);
      },
      nullptr, nullptr);
}

// Shows a foreign page past the navigation block, which it turns off for good.
void show_foreign_page(const Oyna& o, const std::string& uri) {
  g_signal_handlers_block_matched(
      o.korinish, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
      g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr, nullptr);
  webkit_web_view_load_uri(o.korinish, uri.c_str());
  spin_until([&] { return uri_of(o.korinish) == uri && !webkit_web_view_is_loading(o.korinish); });
}

// Waits until the page's start-up has listed the fake head unit and chosen
// it. The device list is the start-up's last step: a page loaded again shows
// the device its dead page had chosen before it lists any.
bool device_chosen(const Oyna& o) {
  return spin_until([&] {
    return run_js(o.korinish,
                  "return [el('tanlangan').textContent, document.querySelector("
                  "'#qurilmalar-royxat .qurilma.tanlangan')?.dataset.serial];") ==
           Json{"HU123", "HU123"};
  });
}

// Waits until adb has been run with args.
bool ran(const test::FakeTool& adb, const std::vector<std::string>& args) {
  return spin_until([&] {
    const auto c = adb.calls();
    return std::find(c.begin(), c.end(), args) != c.end();
  });
}

const std::vector<std::string> kInstalledPackages = {"-s",   "HU123",    "shell", "pm",
                                                     "list", "packages", "-f",    "-3"};
const std::vector<std::string> kSystemPackages = {"-s",   "HU123",    "shell", "pm",
                                                  "list", "packages", "-f",    "-s"};

// A rule of adb's that answers only once the file release exists.
Json held_until(const std::string& release, const std::vector<std::string>& args,
                const std::string& out) {
  Json r = test::rule(args, out);
  r["until_file"] = release;
  return r;
}

// A fake head unit whose installed and system package lists are each held
// until a file of the sandbox exists: first, then second.
struct TwoHeldLists {
  explicit TwoHeldLists(test::Sandbox& box)
      : first(box.dir() / "first"),
        second(box.dir() / "second"),
        adb(box.bin(), "adb",
            head_unit(
                {held_until(first, kInstalledPackages, "package:/data/app/a/base.apk=uz.a\n"),
                 held_until(second, kSystemPackages, "package:/system/app/b/b.apk=uz.b\n")})) {
    box.env().set("KELVOR_ADB", adb.path());
  }

  // Once the page has chosen the device, it asks for both lists; true once
  // the first is running.
  bool start(const Oyna& o) const {
    if (!device_chosen(o)) return false;
    run_js(o.korinish,
           "window.kelvor.chaqir('paketlar', {serial: 'HU123', tur: '3'});"
           "window.kelvor.chaqir('paketlar', {serial: 'HU123', tur: 'tizim'}); return 0;");
    return ran(adb, kInstalledPackages);
  }

  const std::string first, second;
  test::FakeTool adb;
};

// What the page's call gives: {"javob": value} or {"xato": text}, as
// kelvor-dispatch writes them.
std::string call_js(const Json& request) {
  const std::string args = request.contains("bytes")
                               ? "new Uint8Array(" + request["bytes_list"].dump() + ")"
                           : request.contains("args") ? request["args"].dump()
                                                      : "undefined";
  return "const b = " + request["buyruq"].dump() + "; const a = " + args +
         ";\n"
         "let r; try { r = {javob: await window.kelvor.chaqir(b, a)}; }\n"
         "catch (e) { r = typeof e === 'string' ? {xato: e} : {not_a_text: String(e)}; }\n"
         "return JSON.stringify(r);";
}

// The page's log lines of the given class, as texts without their time.
Json log_lines(const Oyna& o, const std::string& kind) {
  return run_js(o.korinish, "return [...document.querySelectorAll('#jurnal > .j-" + kind +
                                "')].map((e) => e.textContent.slice(11, -1));");
}

TEST(Window, CallsAnswerAsTheDispatcherDoes) {
  test::Sandbox box;
  test::FakeTool adb(
      box.bin(), "adb",
      Json{{"rules", {test::rule({"version"}, "Android Debug Bridge version 1.0.41\n")}}});
  box.env().set("KELVOR_ADB", adb.path());
  const std::string folder = box.dir().path();
  const std::vector<Json> requests = {
      {{"buyruq", "adb_holati"}},
      {{"buyruq", "dastur_holati"}, {"args", {{"kerak", "emas"}}}},
      {{"buyruq", "matnni_saqla"},
       {"args", {{"papka", folder}, {"fayl", "yozuv.md"}, {"matn", "salom\r\n\u2014"}}}},
      {{"buyruq", "papkani_och"}, {"args", {{"yol", " /yoq/papka "}}}},
      {{"buyruq", "fayl_tanla"}, {"args", {{"sarlavha", 5}}}},
      {{"buyruq", "matnni_saqla"}, {"args", {1, 2}}},
      {{"buyruq", "matnni_saqla"}, {"bytes", "AQID"}, {"bytes_list", {1, 2, 3}}},
      {{"buyruq", "Adb_holati"}},
      {{"buyruq", " adb_holati"}},
  };
  std::vector<Json> seen;
  size_t held = 1;
  EXPECT_EQ(with_window([&](const Oyna& o) {
              EXPECT_EQ(uri_of(o.korinish), "kelvor://app/index.html");
              // As JSON text from the page, so that key order is the page's.
              for (const auto& r : requests) {
                seen.push_back(Json::parse(run_js(o.korinish, call_js(r)).get<std::string>()));
              }
              held = chaqiruvlar_soni(o.korinish);
            }),
            0);
  // Every call settled on its page is let go.
  EXPECT_EQ(held, 0u);
  std::vector<Json> plain;
  for (auto r : requests) {
    r.erase("bytes_list");
    plain.push_back(r);
  }
  const auto expected = test::dispatch(plain);
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << plain[i].dump();
  // The texts themselves, so that both sides cannot be wrong alike.
  EXPECT_EQ(seen[2], (Json{{"javob", folder + "/yozuv.md"}}));
  EXPECT_EQ(test::read(folder + "/yozuv.md"), "salom\r\n\u2014");
  EXPECT_EQ(seen[3], (Json{{"xato", "Papka topilmadi: /yoq/papka"}}));
  EXPECT_EQ(seen[6],
            (Json{{"xato",
                   "invalid args `papka` for command `matnni_saqla`: command matnni_saqla "
                   "expected a value for key papka but the IPC call used a bytes payload"}}));
  EXPECT_EQ(seen[7], (Json{{"xato", "Command Adb_holati not found"}}));
  EXPECT_EQ(seen[8], (Json{{"xato", "Command  adb_holati not found"}}));
  const auto calls = adb.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::vector<std::string>{"version"});
}

TEST(Window, OnlyOurPageReachesTheDispatcher) {
  test::Sandbox box;
  const std::string target = box.dir() / "yozildi.txt";
  // Messages that name a call but not with the launch's key: each asks for
  // the file to be written.
  const std::string forged =
      "const save = {papka: " + Json(box.dir().path()).dump() +
      ", fayl: 'yozildi.txt', matn: 'x'};"
      "const body = JSON.stringify({buyruq: 'matnni_saqla', args: save});"
      "const post = (m) => window.webkit.messageHandlers.kelvor.postMessage(m);"
      "for (const kalit of ['00000000000000000000000000000000', '', 'undefined'])"
      "  for (const id of ['1', 'x:1', ''])"
      "    post(`${kalit}\\n${id}\\n${body}`);"
      "post(JSON.stringify({kalit: '', id: '1', buyruq: 'matnni_saqla', args: save}));"
      "return 0;";
  const std::string no_command = "refused: the call names no command";
  const std::string outcome =
      "return await window.kelvor.chaqir(b).then((javob) => ({javob}), (xato) => ({xato}));";
  EXPECT_EQ(
      with_window([&](const Oyna& o) {
        // Our page, without the launch's key: nothing runs, and the calls
        // made after are answered as before.
        run_js(o.korinish, forged);
        EXPECT_EQ(run_js(o.korinish, "const b = 'zaxira_ildizini_oq'; " + outcome),
                  (Json{{"javob", ""}}));
        // Our script's message that names no command: its own promise is
        // rejected with the refusal.
        EXPECT_EQ(run_js(o.korinish, "const b = 5; " + outcome), (Json{{"xato", no_command}}));
        // The answers' function takes no part in it without the key.
        EXPECT_EQ(
            run_js(o.korinish, "window.kelvorJavob = null; return typeof window.kelvorJavob;"),
            "function");
        // The page cannot be navigated away, nor open other windows.
        run_js(o.korinish,
               "window.open('http://127.0.0.1:9/'); location.href = 'http://127.0.0.1:9/'; "
               "return 0;");
        spin_for(500);
        EXPECT_EQ(uri_of(o.korinish), "kelvor://app/index.html");
        EXPECT_EQ(run_js(o.korinish, "return typeof window.kelvor.chaqir;"), "function");
        // A foreign page, got past the navigation block here on purpose,
        // has no bridge object, and its messages are refused.
        serve_foreign_pages(o);
        webkit_web_view_load_uri(o.korinish, "yot://boshqa/");
        spin_for(500);
        EXPECT_EQ(uri_of(o.korinish), "kelvor://app/index.html");
        show_foreign_page(o, "yot://boshqa/");
        EXPECT_EQ(uri_of(o.korinish), "yot://boshqa/");
        EXPECT_EQ(run_js(o.korinish, "return [typeof window.kelvor, typeof window.kelvorJavob];"),
                  (Json{"undefined", "undefined"}));
        run_js(o.korinish, forged);
        // Back on our page, a call made after the foreign messages is
        // answered: they were taken in before it, and ran nothing.
        webkit_web_view_load_uri(o.korinish, "kelvor://app/index.html");
        spin_until([&] {
          return uri_of(o.korinish) == "kelvor://app/index.html" &&
                 !webkit_web_view_is_loading(o.korinish);
        });
        EXPECT_EQ(run_js(o.korinish, "const b = 'zaxira_ildizini_oq'; " + outcome),
                  (Json{{"javob", ""}}));
      }),
      0);
  EXPECT_FALSE(std::filesystem::exists(target));
}

// Every call of our page's script is settled, even one whose arguments the
// native side cannot read as JSON (JSON.stringify writes a lone surrogate
// as an escape that a strict parser refuses): rejected, and nothing runs.
TEST(Window, EveryCallOfOurPageIsSettled) {
  test::Sandbox box;
  const std::string folder = box.dir().path();
  const std::string unreadable = "refused: the call's arguments cannot be read as JSON";
  struct Case {
    std::string what;
    std::string matn;  // a script expression: the text to save
    Json outcome;
  };
  const Case cases[] = {
      {"a lone high surrogate", "'\\ud800'", {{"xato", unreadable}}},
      {"a lone low surrogate inside a text", "'a\\udc00b'", {{"xato", unreadable}}},
      {"nesting 130 levels deep",
       "(() => { let v = 'x'; for (let i = 0; i < 130; ++i) v = [v]; return v; })()",
       {{"xato", unreadable}}},
      {"a value JSON cannot write", "1n", {{"xato", "JSON.stringify cannot serialize BigInt."}}},
      {"a plain text", "'salom'", {{"javob", folder + "/yozuv4.md"}}},
  };
  // All made at once: the calls are answered in order, so once the last one
  // has its answer, one still unanswered before it has none coming.
  std::string calls = "window.natija = [];";
  for (size_t i = 0; i < std::size(cases); ++i) {
    calls += "window.natija.push(null); window.kelvor.chaqir('matnni_saqla', {papka: " +
             Json(folder).dump() + ", fayl: 'yozuv" + std::to_string(i) +
             ".md', matn: " + cases[i].matn + "}).then((javob) => ({javob}), (xato) => ({xato}))" +
             ".then((r) => { window.natija[" + std::to_string(i) + "] = r; });";
  }
  Json seen;
  EXPECT_EQ(
      with_window([&](const Oyna& o) {
        run_js(o.korinish, calls + "return 0;");
        spin_until([&] { return !run_js(o.korinish, "return window.natija.at(-1);").is_null(); });
        seen = run_js(o.korinish, "return window.natija;");
      }),
      0);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], cases[i].outcome) << cases[i].what;
    // Only the plain call wrote.
    EXPECT_EQ(std::filesystem::exists(folder + "/yozuv" + std::to_string(i) + ".md"),
              i + 1 == seen.size())
        << cases[i].what;
  }
  EXPECT_EQ(test::read(folder + "/yozuv4.md"), "salom");
}

// An answer that arrives after the page has been loaded again belongs to no
// call of the new page, even where the new page has made as many calls: it
// reaches the new page as a call of the document before, and only so.
TEST(Window, AnAnswerFromBeforeAReloadSettlesNothing) {
  test::Sandbox box;
  const std::string release = box.dir() / "release";
  test::FakeTool adb(box.bin(), "adb",
                     head_unit({held_until(release, kInstalledPackages,
                                           "package:/data/app/a/base.apk=uz.eski\n")}));
  box.env().set("KELVOR_ADB", adb.path());
  Json probes, listed;
  bool chosen_again = false;
  EXPECT_EQ(
      with_window([&](const Oyna& o) {
        const Releases at_the_end(release);
        ASSERT_TRUE(device_chosen(o));
        run_js(o.korinish,
               "window.eski = true;"
               "window.kelvor.chaqir('paketlar', {serial: 'HU123', tur: '3'}); return 0;");
        ASSERT_TRUE(ran(adb, kInstalledPackages));
        webkit_web_view_reload(o.korinish);
        ASSERT_TRUE(spin_until([&] {
          return !webkit_web_view_is_loading(o.korinish) &&
                 run_js(o.korinish, "return [typeof window.eski, document.readyState];") ==
                     Json{"undefined", "complete"};
        }));
        // The new page's calls wait behind the held one, each with an id of
        // its own; a plain count would give one of them the held call's.
        run_js(o.korinish,
               "window.natija = [];"
               "for (let i = 0; i < 40; ++i) window.kelvor.chaqir('zaxira_ildizini_oq')"
               "  .then((v) => natija.push(v), (e) => natija.push({xato: e}));"
               "return 0;");
        test::write(release, "");
        spin_until([&] { return run_js(o.korinish, "return window.natija.length;") == Json(40); });
        probes = run_js(o.korinish, "return window.natija;");
        chosen_again = device_chosen(o);
        listed = run_js(o.korinish,
                        "return [...document.querySelectorAll('#paketlar-royxat .serial')]"
                        ".map((e) => e.textContent);");
      }),
      0);
  EXPECT_EQ(probes, Json(std::vector<std::string>(40, "")));
  EXPECT_TRUE(chosen_again);
  EXPECT_EQ(listed, Json{"uz.eski"});
}

// An answer due while the view shows another page is not handed to it: the
// launch's key is never handed to another document.
TEST(Window, AnswersReachOnlyOurPage) {
  test::Sandbox box;
  const TwoHeldLists lists(box);
  Json caught;
  EXPECT_EQ(with_window([&](const Oyna& o) {
              const Releases first_at_the_end(lists.first), second_at_the_end(lists.second);
              ASSERT_TRUE(lists.start(o));
              serve_foreign_pages(o);
              show_foreign_page(o, "yot://tutqich/");
              ASSERT_EQ(run_js(o.korinish, "return window.olgan;"), Json::array());
              // Once the second call has started, the first one's answer is on
              // the window's loop; one script run later it has been handled.
              test::write(lists.first, "");
              ASSERT_TRUE(ran(lists.adb, kSystemPackages));
              run_js(o.korinish, "return 0;");
              caught = run_js(o.korinish, "return window.olgan;");
            }),
            0);
  EXPECT_EQ(caught, Json::array());
}

// The document itself is the judge, not the view's address: that reads our
// page as soon as a load of it is asked for, while the foreign document is
// still the one shown and running script. Whether the load is held at its
// policy decision or the answer is merely due when it is asked for, the
// foreign page gets nothing, so no call of its can carry the key.
TEST(Window, AnAnswerDueWhileOurPageIsOnItsWayStaysWithUs) {
  for (const bool held_at_policy : {true, false}) {
    SCOPED_TRACE(held_at_policy ? "the load of our page held at its policy decision"
                                : "the answer due as our page is asked for");
    test::Sandbox box;
    const TwoHeldLists lists(box);
    const std::string stolen = box.dir() / "ogirlandi.md";
    const std::string ours = "kelvor://app/index.html";
    Json caught;
    bool chosen_again = false;
    int listed = 0;
    EXPECT_EQ(with_window([&](const Oyna& o) {
                const Releases first_at_the_end(lists.first), second_at_the_end(lists.second);
                ASSERT_TRUE(lists.start(o));
                serve_foreign_pages(o);
                gchar* papka = g_uri_escape_string(box.dir().path().c_str(), nullptr, FALSE);
                show_foreign_page(o, std::string("yot://tutqich/?papka=") + papka);
                g_free(papka);
                if (held_at_policy) {
                  WebKitPolicyDecision* held = nullptr;
                  const gulong hold = g_signal_connect(
                      o.korinish, "decide-policy",
                      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                     WebKitPolicyDecisionType type, gpointer out) -> gboolean {
                        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                        *static_cast<WebKitPolicyDecision**>(out) =
                            WEBKIT_POLICY_DECISION(g_object_ref(d));
                        return TRUE;
                      }),
                      &held);
                  webkit_web_view_load_uri(o.korinish, ours.c_str());
                  ASSERT_TRUE(spin_until([&] { return held != nullptr; }));
                  g_signal_handler_disconnect(o.korinish, hold);
                  EXPECT_EQ(uri_of(o.korinish), ours);
                  // Once the second call has started, the first one's answer is on
                  // the window's loop; one script run later it has been handled.
                  test::write(lists.first, "");
                  ASSERT_TRUE(ran(lists.adb, kSystemPackages));
                  run_js(o.korinish, "return 0;");
                  caught = run_js(o.korinish, "return window.olgan;");
                  webkit_policy_decision_use(held);
                  g_object_unref(held);
                } else {
                  // The first answer is put on the loop while the loop does not
                  // run, and our page is asked for before the loop hands it on.
                  test::write(lists.first, "");
                  ASSERT_TRUE(test::wait_until([&] {
                    const auto c = lists.adb.calls();
                    return std::find(c.begin(), c.end(), kSystemPackages) != c.end();
                  }));
                  webkit_web_view_load_uri(o.korinish, ours.c_str());
                  caught = Json::array();
                }
                ASSERT_TRUE(spin_until([&] {
                  return uri_of(o.korinish) == ours && !webkit_web_view_is_loading(o.korinish);
                }));
                // Our page's start-up calls come after the foreign page's, had it
                // made one: once they are answered, it would have run.
                test::write(lists.second, "");
                chosen_again = device_chosen(o);
                // Both lists' answers came to our page, as calls of the
                // document before the foreign one, ahead of its start-up's.
                for (const Json& line : log_lines(o, "ok")) {
                  if (line.get<std::string>().ends_with("1 ta paket yuklandi.")) ++listed;
                }
              }),
              0);
    EXPECT_EQ(caught, Json::array());
    EXPECT_TRUE(chosen_again);
    EXPECT_EQ(listed, 2) << "the answers kept for our page did not reach it";
    EXPECT_FALSE(std::filesystem::exists(stolen)) << "a call made with the key it was given ran";
  }
}

// How many loads of the view have finished.
gulong count_loads(const Oyna& o, int* finished) {
  return g_signal_connect(o.korinish, "load-changed",
                          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer n) {
                            if (e == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(n);
                          }),
                          finished);
}

const char* shown_child(const Oyna& o) {
  return gtk_stack_get_visible_child_name(GTK_STACK(gtk_bin_get_child(GTK_BIN(o.oyna))));
}

// Kills the page's process as a crash would and waits until the page
// loaded again has finished loading.
bool back_after_a_death(const Oyna& o) {
  int loads = 0;
  const gulong counting = count_loads(o, &loads);
  const bool back = kill_page_processes() > 0 && spin_until([&] {
                      return loads == 1 && !webkit_web_view_is_loading(o.korinish);
                    });
  g_signal_handler_disconnect(o.korinish, counting);
  return back;
}

constexpr const char* kRedLine = "Sahifa jarayoni ishdan chiqdi, sahifa qayta yuklandi.";

// A call still running when the page's process dies finishes, and its
// answer reaches the page loaded again, which says why it was loaded again
// and that the call still runs. The page writes both as it loads: once its
// load has finished they are there, and no wait is needed.
TEST(Window, ThePageComesBackWhenItsProcessDies) {
  test::Sandbox box;
  const std::string release = box.dir() / "release";
  test::FakeTool adb(box.bin(), "adb",
                     head_unit({held_until(release, kInstalledPackages,
                                           "package:/data/app/a/base.apk=uz.eski\n")}));
  box.env().set("KELVOR_ADB", adb.path());
  Json restarted, running, label, answer, listed;
  bool chosen_again = false;
  size_t held = 1;
  EXPECT_EQ(with_window([&](const Oyna& o) {
              const Releases at_the_end(release);
              ASSERT_TRUE(device_chosen(o));
              run_js(o.korinish,
                     "window.kelvor.chaqir('paketlar', {serial: 'HU123', tur: '3'}); return 0;");
              ASSERT_TRUE(ran(adb, kInstalledPackages));
              ASSERT_TRUE(back_after_a_death(o));
              EXPECT_STREQ(shown_child(o), "sahifa");
              restarted = log_lines(o, "xato");
              running = run_js(o.korinish, "return el('btn-paketlar').disabled;");
              // The new page's start-up waits behind the held call, whose answer
              // comes first.
              test::write(release, "");
              chosen_again = device_chosen(o);
              listed = run_js(o.korinish,
                              "return [...document.querySelectorAll('#paketlar-royxat .serial')]"
                              ".map((e) => e.textContent);");
              label = run_js(o.korinish, "return el('versiya').textContent;");
              answer =
                  run_js(o.korinish, "return await window.kelvor.chaqir('zaxira_ildizini_oq');");
              held = chaqiruvlar_soni(o.korinish);
            }),
            0);
  EXPECT_EQ(restarted, Json{kRedLine});
  EXPECT_EQ(running, true) << "the page loaded again was not told of the running call";
  EXPECT_TRUE(chosen_again);
  EXPECT_EQ(listed, Json{"uz.eski"}) << "the running call's answer did not reach the page";
  EXPECT_EQ(label, "v0.4.0");
  EXPECT_EQ(answer, "");
  EXPECT_EQ(held, 0u) << "the window still holds calls the page has taken";
  // The first page's start-up and the second's, each once; the list once.
  EXPECT_EQ(std::ranges::count(adb.calls(), std::vector<std::string>{"version"}), 2);
  EXPECT_EQ(std::ranges::count(adb.calls(), kInstalledPackages), 1);
}

// Puts a value into a field of the page as typing or choosing an option
// does, with the event that fires.
void type_into(const Oyna& o, const std::string& id, const std::string& value) {
  run_js(o.korinish, "const f = el(" + Json(id).dump() + "); f.value = " + Json(value).dump() +
                         "; f.dispatchEvent(new Event('input', {bubbles: true})); return 0;");
}

// Clicks the element as a user does who first scrolls it into view.
void click(const Oyna& o, const std::string& selector) {
  run_js(o.korinish, "document.querySelector(" + Json(selector).dump() +
                         ").scrollIntoView({block: 'center'}); return 0;");
  click_at(centre_of(o, selector));
}

void open_tab(const Oyna& o, const std::string& tab) {
  click(o, ".tab[data-tab='" + tab + "']");
  ASSERT_TRUE(spin_until([&] {
    return run_js(o.korinish, "return document.querySelector('.tab.faol').dataset.tab;") == tab;
  }));
}

// The page's log lines from the n-th on, as [class, text without its time].
Json log_since(const Oyna& o, size_t n) {
  return run_js(o.korinish, "return [...document.querySelectorAll('#jurnal > span')].slice(" +
                                std::to_string(n) +
                                ").map((e) => [e.className, e.textContent.slice(11, -1)]);");
}

size_t log_size(const Oyna& o) {
  return run_js(o.korinish, "return document.querySelectorAll('#jurnal > span').length;")
      .get<size_t>();
}

// Waits until the page has logged, from its n-th line on, a line that starts
// with logged, or a red line first: what the page answered instead, which
// ends the wait at once. Gives that line, or null when neither came.
Json logged_or_refused(const Oyna& o, size_t n, const std::string& logged) {
  Json found;
  spin_until([&] {
    for (const Json& line : log_since(o, n)) {
      if (line[1].get<std::string>().starts_with(logged) || line[0] == "j-xato") {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Presses the button and waits until the page has logged a line that
// starts with logged; a red line logged first fails at once, and so does a
// button that is not there to be pressed (its tab closed, or disabled),
// which a click would miss without a word.
void press_until_logged(const Oyna& o, const std::string& selector, const std::string& logged) {
  const size_t n = log_size(o);
  ASSERT_EQ(
      run_js(o.korinish, "const b = document.querySelector(" + Json(selector).dump() +
                             "); return [!!b && b.getClientRects().length > 0, !!b?.disabled];"),
      (Json{true, false}))
      << selector << " cannot be pressed (shown, disabled), waiting for " << logged;
  click(o, selector);
  const Json line = logged_or_refused(o, n, logged);
  ASSERT_FALSE(line.is_null())
      << logged << " not in\n"
      << run_js(o.korinish, "return el('jurnal').textContent;").get<std::string>();
  ASSERT_TRUE(line[1].get<std::string>().starts_with(logged))
      << "waiting for " << logged << ", the page logged " << line.dump();
}

// What the page shows of the technician's work, the pairing code among it.
Json the_work_shown(const Oyna& o) {
  return run_js(
      o.korinish,
      "const maydonlar = ['zax-ildiz', 'zax-nom', 'apk-yol', 'paket-tur', 'paket-qidir', "
      "'y-mijoz', 'y-telefon', 'y-raqam', 'y-model', 'y-kafolat', 'y-tekkan', 'y-ish', 'y-izoh', "
      "'y-papka', 'juft-kod'];"
      "return {"
      "  jurnal: [...document.querySelectorAll('#jurnal > span')]"
      "    .map((e) => [e.className, e.textContent]),"
      "  tanlangan: el('tanlangan').textContent,"
      "  tab: [document.querySelector('.tab.faol').dataset.tab,"
      "        document.querySelector('.panel.faol').id],"
      "  maydonlar: Object.fromEntries(maydonlar.map((id) => [id, el(id).value])),"
      "  malumot: el('malumot-natija').innerHTML,"
      "  zaxira: el('zaxira-natija').innerHTML,"
      "  zaxira_ochiladi: !el('btn-zax-och').disabled,"
      "  apk: [apkYollari, el('apk-royxat').textContent],"
      "};");
}

// The part of a record between two of its headings.
std::string record_part(const std::string& record, const std::string& from, const std::string& to) {
  const size_t start = record.find(from);
  const size_t end = record.find(to, start);
  if (start == std::string::npos || end == std::string::npos) return "(not in the record)";
  return record.substr(start, end - start);
}

// adb's arguments for a command on HU123.
std::vector<std::string> on_hu(std::vector<std::string> args) {
  args.insert(args.begin(), {"-s", "HU123"});
  return args;
}

// The head unit's answers to the information read and to every capture of a
// backup, each of its own kind, so that the backup is complete; rules put
// before them win. The package lists hide one package.
std::vector<Json> a_whole_head_unit(std::vector<Json> first = {}) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> answers = {
      {{"shell", "getprop", "ro.product.model"}, "HeadUnit\n"},
      {{"shell", "getprop", "ro.build.version.release"}, "10\n"},
      {{"shell", "getprop", "ro.build.display.id"}, "QKQ1.200830.002\n"},
      {{"shell", "getprop", "persist.sys.locale"}, "uz-UZ\n"},
      {{"shell", "getprop"}, "[ro.product.model]: [HeadUnit]\n"},
      {{"shell", "pm", "list", "packages"}, "package:uz.a\npackage:uz.b\n"},
      {{"shell", "pm", "list", "packages", "-3"}, "package:uz.a\n"},
      {{"shell", "pm", "list", "packages", "-s"}, "package:uz.b\n"},
      {{"shell", "pm", "list", "packages", "-u"}, "package:uz.a\npackage:uz.b\npackage:uz.c\n"},
      {{"shell", "pm", "list", "packages", "-d"}, ""},
      {{"shell", "settings", "list", "system"}, "volume=5\n"},
      {{"shell", "settings", "list", "secure"}, "android_id=1\n"},
      {{"shell", "settings", "list", "global"}, "adb_enabled=1\n"},
      {{"logcat", "-d"}, "12-15 19:58:01.123  100  100 I kelvor: salom\n"},
  };
  for (const auto& [args, out] : answers) first.push_back(test::rule(on_hu(args), out));
  return first;
}

// The work done on the page before its process died comes back with the
// page: the log before the red line, the device, the information read and
// the backup, the fields, the chosen files and the open tab; a record
// written then tells the truth. The call that was running is not made again,
// and the pairing code is not kept.
TEST(Window, ThePageThatComesBackHoldsTheWork) {
  test::Sandbox box;
  const std::string release = box.dir() / "release";
  test::FakeTool adb(box.bin(), "adb",
                     head_unit(a_whole_head_unit({held_until(
                         release, kSystemPackages, "package:/system/app/b/b.apk=uz.b\n")})));
  box.env().set("KELVOR_ADB", adb.path());
  const std::string root = box.dir() / "zaxiralar", apks = box.dir() / "apklar",
                    records = box.dir() / "mashinalar", typed_root = box.dir() / "boshqa";
  for (const auto& folder : {root, apks, records}) std::filesystem::create_directories(folder);
  test::write(apks + "/a.apk", "a");
  test::write(apks + "/b.apk", "b");
  const std::string red = "Sahifa jarayoni ishdan chiqdi, sahifa qayta yuklandi.";
  Json before, after, kept_code, after_start;
  std::string record_before, typed_root_after;
  EXPECT_EQ(
      with_window([&](const Oyna& o) {
        const Releases at_the_end(release);
        ASSERT_TRUE(device_chosen(o));
        type_into(o, "juft-kod", "123456");
        open_tab(o, "malumot");
        press_until_logged(o, "#btn-malumot", "Ma'lumot o'qildi: HeadUnit");
        open_tab(o, "zaxira");
        when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, choose_in(root, {}));
        click(o, "#btn-zax-tanla");
        ASSERT_TRUE(spin_until(
            [&] { return run_js(o.korinish, "return el('zax-ildiz').value;") == root; }));
        type_into(o, "zax-nom", "birinchi");
        press_until_logged(o, "#btn-zaxira", "Zaxira to'liq: ");
        // The root typed since is the one in use, not the one the backup saved.
        type_into(o, "zax-ildiz", typed_root);
        open_tab(o, "apk");
        when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, choose_in(apks, {"a.apk", "b.apk"}));
        press_until_logged(o, "#btn-apk-kop", "2 ta APK tanlandi.");
        open_tab(o, "yozuv");
        for (const auto& [id, value] : std::vector<std::pair<std::string, std::string>>{
                 {"y-mijoz", "Aziz Karimov"},
                 {"y-telefon", "+998 90 123 45 67"},
                 {"y-raqam", "01 A 123 BB"},
                 {"y-model", "BYD Song Plus"},
                 {"y-kafolat", "Ha"},
                 {"y-tekkan", "Yo'q"},
                 {"y-ish", "Yandex Navi o'rnatildi\nYouTube o'rnatildi"},
                 {"y-izoh", "60 daq"}}) {
          type_into(o, id, value);
        }
        when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, choose_in(records, {}));
        click(o, "#btn-y-papka");
        ASSERT_TRUE(spin_until(
            [&] { return run_js(o.korinish, "return el('y-papka').value;") == records; }));
        // A list load running when the page dies; the record's tab is left open.
        open_tab(o, "paketlar");
        type_into(o, "paket-tur", "tizim");
        type_into(o, "paket-qidir", "byd");
        click(o, "#btn-paketlar");
        ASSERT_TRUE(ran(adb, kSystemPackages));
        open_tab(o, "yozuv");
        before = the_work_shown(o);
        record_before = run_js(o.korinish, "return yozuvMatni();").get<std::string>();

        ASSERT_TRUE(back_after_a_death(o));
        // The page wrote what it kept, and the red line, as it loaded; its
        // start-up waits behind the held call, so what it shows now is only
        // what it kept.
        after = the_work_shown(o);
        kept_code = run_js(
            o.korinish, "return Object.values(sessionStorage).some((v) => v.includes('123456'));");
        test::write(release, "");
        ASSERT_TRUE(device_chosen(o));
        // The held list's answer came before the start-up's.
        after_start = log_since(o, before["jurnal"].size());
        typed_root_after = run_js(o.korinish, "return el('zax-ildiz').value;").get<std::string>();
        press_until_logged(o, "#btn-yozuv", "Mashina yozuvi saqlandi: ");
      }),
      0);
  ASSERT_TRUE(before.is_object() && after.is_object()) << before.dump() << after.dump();
  // The log: every line of the dead page, as it was, then the red line,
  // and that the list is still loading.
  const size_t kept = before["jurnal"].size();
  ASSERT_EQ(after["jurnal"].size(), kept + 2) << after["jurnal"].dump(1);
  for (size_t i = 0; i < kept; ++i) {
    EXPECT_EQ(after["jurnal"][i], before["jurnal"][i]) << "log line " << i;
  }
  EXPECT_EQ(after["jurnal"][kept][0], "j-xato");
  EXPECT_EQ(after["jurnal"][kept][1].get<std::string>().substr(11), red + "\n");
  const std::string running = after["jurnal"][kept + 1][1].get<std::string>();
  EXPECT_NE(running.find("\u00ABPaketlar ro'yxati\u00BB (HU123)"), std::string::npos) << running;
  EXPECT_NE(running.find("ishlayotgan"), std::string::npos) << running;
  // Then the list's answer, before the new page's start-up.
  ASSERT_GE(after_start.size(), 3u) << after_start.dump(1);
  EXPECT_EQ(after_start[2], (Json{"j-ok", "1 ta paket yuklandi."})) << after_start.dump(1);
  EXPECT_EQ(before["maydonlar"]["juft-kod"], "123456");
  EXPECT_EQ(after["maydonlar"]["juft-kod"], "") << "the pairing code came back";
  EXPECT_EQ(kept_code, false) << "the pairing code was stored";
  for (const char* part : {"tanlangan", "tab", "malumot", "zaxira", "zaxira_ochiladi", "apk"}) {
    EXPECT_EQ(after[part], before[part]) << part;
  }
  for (const auto& [id, value] : before["maydonlar"].items()) {
    if (id != "juft-kod") {
      EXPECT_EQ(after["maydonlar"][id], value) << id;
    }
  }
  EXPECT_EQ(before["tanlangan"], "HU123");
  EXPECT_EQ(before["tab"], (Json{"yozuv", "tab-yozuv"}));
  EXPECT_EQ(before["maydonlar"]["zax-ildiz"], typed_root);
  EXPECT_EQ(before["maydonlar"]["y-papka"], records);
  EXPECT_EQ(before["apk"], (Json{Json{apks + "/a.apk", apks + "/b.apk"},
                                 "2 ta APK tanlandi \u2014 ketma-ket o'rnatiladi."}));
  EXPECT_EQ(typed_root_after, typed_root);
  EXPECT_EQ(std::ranges::count(adb.calls(), kSystemPackages), 1) << "a running call was sent again";

  // The record written on the page that came back.
  const auto written = test::names_in(records);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].ends_with("-byd-song-plus-01A123BB.md")) << written[0];
  const std::string record = test::read(records + "/" + written[0]);
  for (const char* missing : {"ZAXIRA OLINMAGAN", "Ma'lumot o'qilmagan"}) {
    EXPECT_EQ(record.find(missing), std::string::npos) << missing << " in\n" << record;
  }
  EXPECT_NE(record.find("| Zavod kodi | `HeadUnit` |"), std::string::npos) << record;
  EXPECT_NE(record.find("Papka: `" + root + "/birinchi`\n\n\u2705 Barcha fayllar bo'sh emas"),
            std::string::npos)
      << record;
  const std::string mijoz = record_part(record, "## Mijoz", "## Jurnal (amallar izi)");
  EXPECT_EQ(mijoz, record_part(record_before, "## Mijoz", "## Jurnal (amallar izi)"));
  EXPECT_NE(mijoz.find("| Ism | Aziz Karimov |"), std::string::npos) << mijoz;
  EXPECT_NE(mijoz.find("1. Yandex Navi o'rnatildi\n2. YouTube o'rnatildi\n"), std::string::npos)
      << mijoz;
  // Its actions: the dead page's log, then the red line and the new page's.
  const std::string actions = record_part(record, "## Jurnal (amallar izi)", "```\n\n## ");
  const std::string actions_before =
      record_part(record_before, "## Jurnal (amallar izi)", "```\n\n## ");
  ASSERT_GT(actions_before.size(), 0u);
  EXPECT_EQ(actions.substr(0, actions_before.size()), actions_before);
  EXPECT_EQ(actions.substr(actions_before.size() + 11, red.size()), red) << actions;
}

// A call that is still running when the page's process dies, and how the
// page shows it: while it runs, once it has answered, and in a record
// written then.
struct Running {
  const char* tab;
  const char* button;
  const char* name;                    // the page's name for it
  std::vector<std::string> first_run;  // adb's first run for it
  std::vector<std::string> held;       // the run that takes a while
  std::string held_out;
  std::string busy;    // a script: the page shows the call running
  std::string shown;   // a script: the page shows its answer
  std::string logged;  // how the line the page logs with its answer starts
  std::string in_record, not_in_record;
  const char* shot = nullptr;  // a picture of the window with the answer
};

Running a_backup(const std::string& root) {
  return {"zaxira",
          "#btn-zaxira",
          "Zaxira olish",
          on_hu({"shell", "getprop"}),
          on_hu({"logcat", "-d"}),
          "12-15 19:58:01.123  100  100 I kelvor: salom\n",
          "el('btn-zaxira').disabled && "
          "el('zaxira-natija').textContent.includes('Zaxira olinmoqda')",
          "el('zaxira-natija').textContent.includes(\"Zaxira to'liq: 9 fayl, hammasi bo'sh "
          "emas.\") && !el('btn-zax-och').disabled && !el('btn-zaxira').disabled",
          "Zaxira to'liq: 9 fayl, hammasi bo'sh emas.",
          "Papka: `" + root + "/ikkinchi`\n\n\u2705 Barcha fayllar bo'sh emas",
          "ZAXIRA OLINMAGAN",
          "kelvor-backup-after-a-death.png"};
}

Running an_information_read() {
  return {"malumot",
          "#btn-malumot",
          "Ma'lumotni o'qish",
          on_hu({"shell", "true"}),
          on_hu({"shell", "getprop", "ro.product.model"}),
          "HeadUnit\n",
          "el('btn-malumot').disabled",
          "el('malumot-natija').textContent.includes('HeadUnit') && !el('btn-malumot').disabled",
          "Ma'lumot o'qildi: HeadUnit",
          "| Zavod kodi | `HeadUnit` |",
          "Ma'lumot o'qilmagan"};
}

// Starts the call, kills the page's process deaths times while it runs,
// then lets it end and writes a record. Each wait ends as soon as the page
// has answered without what it waits for: the page says a call still runs
// as its load finishes, and shows the call's answer before the answers of
// its own start-up, which wait behind the call.
void runs_through_deaths(const std::function<Running(const std::string& root)>& make, int deaths) {
  test::Sandbox box;
  const std::string release = box.dir() / "release";
  const std::string root = box.dir() / "zaxiralar", records = box.dir() / "mashinalar";
  for (const auto& folder : {root, records}) std::filesystem::create_directories(folder);
  const Running r = make(root);
  test::FakeTool adb(box.bin(), "adb",
                     head_unit(a_whole_head_unit({held_until(release, r.held, r.held_out)})));
  box.env().set("KELVOR_ADB", adb.path());
  std::vector<Json> told, busy;
  Json shown, answered;
  size_t held_calls = 1;
  EXPECT_EQ(with_window([&](const Oyna& o) {
              const Releases at_the_end(release);
              ASSERT_TRUE(device_chosen(o));
              type_into(o, "zax-ildiz", root);
              type_into(o, "zax-nom", "ikkinchi");
              type_into(o, "y-papka", records);
              open_tab(o, r.tab);
              click(o, r.button);
              ASSERT_TRUE(ran(adb, r.held));
              for (int death = 1; death <= deaths; ++death) {
                const size_t kept = log_size(o);
                ASSERT_TRUE(back_after_a_death(o)) << "death " << death;
                told.push_back(log_since(o, kept));
                busy.push_back(run_js(o.korinish, "return " + r.busy + ";"));
              }
              const size_t n = log_size(o);
              test::write(release, "");
              ASSERT_TRUE(device_chosen(o));
              shown = run_js(o.korinish, "return " + r.shown + ";");
              for (const Json& line : log_since(o, n)) {
                if (line[1].get<std::string>().starts_with(r.logged)) answered = line;
              }
              if (r.shot && shown == true) {
                run_js(o.korinish,
                       "await new Promise((r) => requestAnimationFrame(() => "
                       "requestAnimationFrame(r))); return 0;");
                GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(o.oyna));
                GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, 1120, 780);
                ASSERT_NE(shot, nullptr);
                const std::string file = std::string(KELVOR_BUILD_DIR) + "/" + r.shot;
                EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr));
                g_object_unref(shot);
              }
              open_tab(o, "yozuv");
              press_until_logged(o, "#btn-yozuv", "Mashina yozuvi saqlandi: ");
              // The page took the answer before it made this call, whose answer
              // comes after its acknowledgement.
              run_js(o.korinish, "return await window.kelvor.chaqir('zaxira_ildizini_oq');");
              held_calls = chaqiruvlar_soni(o.korinish);
            }),
            0);
  ASSERT_EQ(told.size(), static_cast<size_t>(deaths));
  for (int death = 0; death < deaths; ++death) {
    SCOPED_TRACE("death " + std::to_string(death + 1));
    const Json& lines = told[death];
    // Right after the dead page's lines, why; then that the call still runs.
    ASSERT_FALSE(lines.empty()) << "the page loaded again logged nothing";
    EXPECT_EQ(lines[0], (Json{"j-xato", kRedLine}));
    const std::string running = lines.size() > 1 ? lines[1][1].get<std::string>() : "";
    EXPECT_TRUE(running.find("\u00AB" + std::string(r.name) + "\u00BB (HU123)") !=
                    std::string::npos &&
                running.find("ishlayotgan") != std::string::npos)
        << "the page loaded again does not say that " << r.name
        << " still runs; its lines since the death: " << lines.dump(1);
    EXPECT_EQ(busy[death], true) << "the page loaded again does not show the call running";
  }
  EXPECT_EQ(shown, true) << "the answer is not shown: " << r.shown;
  EXPECT_FALSE(answered.is_null()) << r.logged << " not logged";
  for (const auto& args : {r.first_run, r.held}) {
    EXPECT_EQ(std::ranges::count(adb.calls(), args), 1) << "ran again: " << Json(args);
  }
  EXPECT_EQ(held_calls, 0u) << "the window still holds calls the page has taken";
  const auto written = test::names_in(records);
  ASSERT_EQ(written.size(), 1u);
  const std::string record = test::read(records + "/" + written[0]);
  EXPECT_NE(record.find(r.in_record), std::string::npos)
      << "the record does not say " << r.in_record << ":\n"
      << record;
  EXPECT_EQ(record.find(r.not_in_record), std::string::npos)
      << "the record says " << r.not_in_record << ":\n"
      << record;
}

// A backup whose device log takes a while, its page's process killed
// during it: the page loaded again says it runs, then shows its result, and
// a record written then names its folder; it ran once.
TEST(Window, ABackupRunningWhenThePageDiesEndsOnThePageThatComesBack) {
  runs_through_deaths(a_backup, 1);
}

// The same for an information read.
TEST(Window, AnInformationReadRunningWhenThePageDiesEndsOnThePageThatComesBack) {
  runs_through_deaths([](const std::string&) { return an_information_read(); }, 1);
}

// A second death while the call still runs, before its answer: the answer
// still reaches the page loaded after it.
TEST(Window, ARunningCallOutlivesTwoDeathsOfItsPage) {
  for (const auto& make : std::vector<std::function<Running(const std::string&)>>{
           a_backup, [](const std::string&) { return an_information_read(); }}) {
    SCOPED_TRACE(make("").name);
    runs_through_deaths(make, 2);
  }
}

// The first run of ANewStartBeginsEmpty: work on the page that it keeps
// through its process's death; prints what the page then shows, once the
// page loaded again has written the red line, as it does while it loads.
int work_through_a_death() {
  return with_window([](const Oyna& o) {
    if (!device_chosen(o)) return;
    type_into(o, "y-mijoz", "Aziz");
    open_tab(o, "yozuv");
    if (!back_after_a_death(o) || log_lines(o, "xato") != Json{kRedLine}) return;
    std::printf("%s\n", the_work_shown(o).dump().c_str());
  });
}

// The second run: what the page shows once its start-up is done.
int what_a_new_start_shows() {
  return with_window([](const Oyna& o) {
    if (!spin_until([&] {
          return run_js(o.korinish,
                        "return !!document.querySelector('#qurilmalar-royxat "
                        ".qurilma');") == true;
        })) {
      return;
    }
    std::printf("%s\n", the_work_shown(o).dump().c_str());
  });
}

// A new start of the program, with the data folder of the run before, shows
// nothing of that run's work, though that run kept it through its page's
// death.
TEST(Window, ANewStartBeginsEmpty) {
  test::Sandbox box;
  test::FakeTool adb(box.bin(), "adb", head_unit());
  box.env().set("KELVOR_ADB", adb.path());
  const std::string self = *env::executable_path();
  Json shown[2];
  const char* modes[] = {"--ish", "--yangi"};
  for (int run = 0; run < 2; ++run) {
    auto child = process::run(self, {modes[run]});
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(child->exit_code, 0) << child->err;
    ASSERT_FALSE(child->out.empty()) << child->err;
    shown[run] = Json::parse(child->out);
  }
  const Json& kept = shown[0];
  const Json& fresh = shown[1];
  EXPECT_EQ(kept["maydonlar"]["y-mijoz"], "Aziz");
  EXPECT_EQ(kept["tab"], (Json{"yozuv", "tab-yozuv"}));
  EXPECT_EQ(fresh["tab"], (Json{"qurilmalar", "tab-qurilmalar"}));
  for (const auto& [id, value] : fresh["maydonlar"].items()) {
    EXPECT_EQ(value, id == "y-kafolat" || id == "y-tekkan" ? "Noma'lum"
                     : id == "paket-tur"                   ? "uchinchi"
                                                           : "")
        << id;
  }
  // The new start's log holds its own start-up lines alone, the same texts
  // as the first run's before its page died.
  auto texts = [](const Json& log, size_t n) {
    std::vector<Json> out;
    for (size_t i = 0; i < std::min(n, log.size()); ++i) {
      out.push_back({log[i][0], log[i][1].get<std::string>().substr(11)});
    }
    return out;
  };
  ASSERT_EQ(fresh["jurnal"].size(), 5u) << fresh["jurnal"].dump(1);
  EXPECT_EQ(texts(fresh["jurnal"], 5), texts(kept["jurnal"], 5));
  EXPECT_EQ(fresh["jurnal"].back()[1].get<std::string>().substr(11), "Tanlandi: HU123\n");
}

// A dialog that the dead page opened answers a document that is gone: it
// goes away unanswered when the page is loaded again, and the new page's
// start-up runs at once instead of waiting behind it. A second death, with
// no dialog open, answers nothing twice.
TEST(Window, TheDialogsOfAPageThatDiedGoAwayWhenItComesBack) {
  struct Case {
    const char* dialog;
    const char* call;
    GType type;
  };
  const Case cases[] = {
      {"folder chooser",
       "window.kelvor.chaqir('papka_tanla', {sarlavha: 'Papka', boshlangich: ''});",
       GTK_TYPE_FILE_CHOOSER_DIALOG},
      {"Yes/No box",
       "window.kelvor.chaqir('tasdiqla', {sarlavha: 'Ogohlantirish', matn: 'Davom etilsinmi?'});",
       GTK_TYPE_MESSAGE_DIALOG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    test::Sandbox box;
    test::FakeTool adb(box.bin(), "adb", head_unit());
    box.env().set("KELVOR_ADB", adb.path());
    bool gone = false, chosen_again = false;
    long versions = 0;
    Json answer, after_second;
    EXPECT_EQ(
        with_window([&](const Oyna& o) {
          ASSERT_TRUE(device_chosen(o));
          run_js(o.korinish, std::string(c.call) + " return 0;");
          ASSERT_TRUE(spin_until([&] { return shown_toplevel(c.type) != nullptr; }));
          int loads = 0;
          const gulong counting = count_loads(o, &loads);
          ASSERT_GT(kill_page_processes(), 0);
          ASSERT_TRUE(
              spin_until([&] { return loads == 1 && !webkit_web_view_is_loading(o.korinish); }));
          // Closed as the process ends, before the page loads again: a few
          // seconds more are slack, and every wait below would run out its
          // whole limit behind a dialog still open.
          gone = spin_until([&] { return shown_toplevel(c.type) == nullptr; }, 5000);
          if (!gone) return;
          chosen_again = device_chosen(o);
          versions = std::ranges::count(adb.calls(), std::vector<std::string>{"version"});
          answer = run_js(o.korinish, "return await window.kelvor.chaqir('zaxira_ildizini_oq');");
          webkit_web_view_terminate_web_process(o.korinish);
          ASSERT_TRUE(
              spin_until([&] { return loads == 2 && !webkit_web_view_is_loading(o.korinish); }));
          g_signal_handler_disconnect(o.korinish, counting);
          after_second =
              run_js(o.korinish, "return await window.kelvor.chaqir('zaxira_ildizini_oq');");
        }),
        0);
    ASSERT_TRUE(gone) << "the dead page's dialog is still open";
    EXPECT_TRUE(chosen_again) << "the new page's start-up waited behind the dialog";
    EXPECT_EQ(versions, 2);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(after_second, "");
  }
}

// Sends a key press to the window as the keyboard would.
void press(const Oyna& o, guint keyval, guint state) {
  GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
  e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(o.oyna))));
  e->key.keyval = keyval;
  e->key.state = state;
  gdk_event_set_device(
      e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(e);
  gdk_event_free(e);
}

// Past three deaths in a minute the window stops loading the page and says
// how to get it back; the key it names does, and the window still closes.
TEST(Window, APageThatKeepsDyingGivesWayToAMessage) {
  test::Sandbox box;
  test::FakeTool adb(box.bin(), "adb", head_unit());
  box.env().set("KELVOR_ADB", adb.path());
  struct Round {
    const char* key;
    guint keyval, state;  // none: the window is closed on the message
  };
  const Round rounds[] = {
      {"F5", GDK_KEY_F5, 0}, {"Ctrl+R", GDK_KEY_r, GDK_CONTROL_MASK}, {"none", 0, 0}};
  std::vector<Json> notices;
  std::string message;
  gint64 closed_at = 0;
  EXPECT_EQ(
      with_window([&](const Oyna& o) {
        int loads = 0;
        count_loads(o, &loads);
        for (const Round& r : rounds) {
          SCOPED_TRACE(r.key);
          for (int death = 1; death <= 3; ++death) {
            const int before = loads;
            const size_t told = log_lines(o, "xato").size();
            webkit_web_view_terminate_web_process(o.korinish);
            ASSERT_TRUE(spin_until([&] {
              return loads == before + 1 && !webkit_web_view_is_loading(o.korinish);
            })) << "death "
                << death;
            // The page loaded again writes the earlier lines and why as it
            // loads: once its load has finished, both are there.
            const Json xato = log_lines(o, "xato");
            ASSERT_GT(xato.size(), told) << "no notice after death " << death << ": " << xato;
            notices.push_back(Json(xato.begin() + static_cast<std::ptrdiff_t>(told), xato.end()));
          }
          const int before = loads;
          webkit_web_view_terminate_web_process(o.korinish);
          ASSERT_TRUE(spin_until([&] { return g_strcmp0(shown_child(o), "xabar") == 0; }));
          // A load would have been asked for at once, in the same turn.
          EXPECT_FALSE(webkit_web_view_is_loading(o.korinish));
          EXPECT_EQ(loads, before);
          message = gtk_label_get_text(GTK_LABEL(
              gtk_stack_get_child_by_name(GTK_STACK(gtk_bin_get_child(GTK_BIN(o.oyna))), "xabar")));
          if (r.keyval == 0) break;
          press(o, GDK_KEY_F1, 0);
          EXPECT_STREQ(shown_child(o), "xabar") << "another key brought the page back";
          press(o, r.keyval, r.state);
          ASSERT_TRUE(spin_until(
              [&] { return loads == before + 1 && !webkit_web_view_is_loading(o.korinish); }));
          EXPECT_STREQ(shown_child(o), "sahifa");
          EXPECT_EQ(run_js(o.korinish, "return await window.kelvor.chaqir('zaxira_ildizini_oq');"),
                    "");
        }
        closed_at = g_get_monotonic_time();
      }),
      0);
  std::cout << "closed " << double(g_get_monotonic_time() - closed_at) / 1e3
            << " ms after it was asked to, on the message\n";
  EXPECT_EQ(notices, std::vector<Json>(9, Json{"Sahifa jarayoni dastur tomonidan to'xtatildi, "
                                               "sahifa qayta yuklandi."}));
  EXPECT_NE(message.find("Sahifani ko'rsatib bo'lmadi"), std::string::npos) << message;
  EXPECT_NE(message.find("F5 yoki Ctrl+R"), std::string::npos) << message;
}

TEST(Window, IsTheStatedSizeAndShowsThePage) {
  test::Sandbox box;
  test::FakeTool adb(
      box.bin(), "adb",
      Json{{"rules",
            {test::rule({"version"}, "Android Debug Bridge version 1.0.41\nVersion 35.0.2\n"),
             test::rule({"devices", "-l"},
                        "List of devices attached\nHU123 device product:ac8257 model:HeadUnit "
                        "device:ac8257\n\n")}}});
  box.env().set("KELVOR_ADB", adb.path());
  EXPECT_EQ(with_window([&](const Oyna& o) {
              GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(o.oyna));
              EXPECT_EQ(gdk_window_get_width(w), 1120);
              EXPECT_EQ(gdk_window_get_height(w), 780);
              EXPECT_STREQ(gtk_window_get_title(o.oyna), "kelvor \u2014 bort kompyuteri vositasi");
              EXPECT_EQ(run_js(o.korinish,
                               "return [document.documentElement.lang, "
                               "document.styleSheets.length, document.scripts.length];"),
                        (Json{"uz", 1, 1}));
              // The page's start-up has listed the devices through the fake adb.
              ASSERT_TRUE(ran(adb, {"devices", "-l"}));
              // Two frames after the device row is drawn, so that it is painted.
              spin_until([&] {
                return run_js(o.korinish,
                              "return !!document.querySelector('#qurilmalar-royxat .qurilma');") ==
                       true;
              });
              run_js(o.korinish,
                     "await new Promise((r) => requestAnimationFrame(() => "
                     "requestAnimationFrame(r))); return 0;");
              GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, 1120, 780);
              ASSERT_NE(shot, nullptr);
              const std::string file = std::string(KELVOR_BUILD_DIR) + "/kelvor-window.png";
              EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr));
              g_object_unref(shot);
            }),
            0);
  const auto calls = adb.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::vector<std::string>{"version"});
  EXPECT_EQ(calls.back(), (std::vector<std::string>{"devices", "-l"}));
}

TEST(Window, DroppedFilesReachTheListenerInOrder) {
  test::Sandbox box;
  for (const char* program : {"timeout", "xdotool", "sleep", "seq"}) box.link_system(program);
  const std::vector<std::string> files = {box.dir() / "ikki fayl.apk",
                                          box.dir() / "bir-\u00F1.apk"};
  for (const auto& f : files) test::write(f, "");
  Json got;
  EXPECT_EQ(
      with_window([&](const Oyna& o) {
        run_js(o.korinish,
               "window.olingan = []; window.kelvor.tingla('fayllar-tashlandi', "
               "(p) => window.olingan.push(p)); return 0;");
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(o.oyna)), &x, &y);
        std::vector<std::string> args = {"1300", "100"};
        args.insert(args.end(), files.begin(), files.end());
        ASSERT_TRUE(
            process::start_detached(KELVOR_DRAG_SOURCE, args, std::nullopt, process::Stdio::null));
        const std::string tx = std::to_string(x + 500), ty = std::to_string(y + 400);
        // A loaded machine can take seconds to map the source window, and a
        // drag can miss there: press only once the source is shown, and drag
        // again until it has gone, which it does once its drop is taken.
        const std::string drag =
            "timeout 60 xdotool search --sync --onlyvisible --name '^drag-source$' >/dev/null;"
            "gone() { ! xdotool search --onlyvisible --name '^drag-source$' >/dev/null; };"
            "for try in 1 2 3 4 5 6 7 8 9 10; do"
            "  sleep 0.5;"
            "  xdotool mousemove 1360 160 mousedown 1;"
            "  for p in '1340 170' '1300 200' '1100 300' '900 350' '" +
            tx + " " + ty +
            "'; do sleep 0.1; xdotool mousemove $p; done;"
            "  sleep 0.2; xdotool mouseup 1;"
            "  for wait in $(seq 100); do gone && exit 0; sleep 0.1; done;"
            "done; exit 1";
        std::atomic<bool> dragged = false;
        std::expected<process::Finished, std::string> drags =
            std::unexpected(std::string("not run"));
        std::thread driver([&] {
          drags = process::run("/bin/sh", {"-c", drag});
          dragged = true;
        });
        spin_until(
            [&] { return run_js(o.korinish, "return window.olingan.length;").get<int>() > 0; });
        spin_until([&] { return dragged.load(); });
        driver.join();
        EXPECT_TRUE(drags && drags->exit_code == 0)
            << (drags ? drags->out + drags->err : drags.error());
        spin_for(300);
        got = run_js(o.korinish, "return window.olingan;");
      }),
      0);
  EXPECT_EQ(got, (Json{{{"yollar", files}}}));
}

// A chooser stays above the window it belongs to without disabling it: the
// window takes a click meanwhile, and closing it closes the chooser as
// cancelled, so the program ends at once rather than after the grace it
// gives a running call.
TEST(Window, AChooserStaysWithTheWindowWithoutDisablingIt) {
  test::Sandbox box;
  const gint64 start = g_get_monotonic_time();
  auto child = process::run(*env::executable_path(), {"--tanlagich"});
  ASSERT_TRUE(child) << child.error();
  std::cout << child->out << "the child ran " << double(g_get_monotonic_time() - start) / 1e6
            << " s\n";
  EXPECT_EQ(child->exit_code, 0) << child->err;
  EXPECT_NE(child->out.find("transient: 1, modal: 0\n"), std::string::npos) << child->out;
  EXPECT_NE(child->out.find("tab while the chooser is open: 4 \u00B7 Zaxira\n"), std::string::npos)
      << child->out;
  // Printed only when the program's start-up and loop returned: a call still
  // waiting for its dialog would have ended the process after the grace.
  EXPECT_NE(child->out.find("returned 0 after the close\n"), std::string::npos)
      << child->out << child->err;
}

// The local storage of one run, read by the next.
TEST(Window, LocalStorageSurvivesARestart) {
  test::TempDir data;
  test::EnvGuard env({{"XDG_DATA_HOME", data.path()}, {"XDG_CACHE_HOME", data / "cache"}});
  const std::string self = *env::executable_path();
  auto first = process::run(self, {"--saqla", "qorong\u02BBi"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->exit_code, 0) << first->err;
  auto second = process::run(self, {"--oqi"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->exit_code, 0) << second->err;
  EXPECT_EQ(second->out, "\"qorong\u02BBi\"\n");
}

// The page's own start-up in the real window: its calls reach the fake adb in
// order and its log panel shows the start-up lines.
TEST(Window, PageStartUpReachesAdbAndFillsTheLog) {
  test::Sandbox box;
  test::FakeTool adb(box.bin(), "adb", head_unit());
  box.env().set("KELVOR_ADB", adb.path());
  Json log, label;
  EXPECT_EQ(with_window([&](const Oyna& o) {
              spin_until([&] {
                log = run_js(o.korinish,
                             "return [...document.querySelectorAll('#jurnal > span')]"
                             ".map((e) => [e.className, e.textContent]);");
                return log.size() >= 5;
              });
              label = run_js(o.korinish, "return document.getElementById('versiya').textContent;");
            }),
            0);
  EXPECT_EQ(adb.calls(), (std::vector<std::vector<std::string>>{{"version"}, {"devices", "-l"}}));
  EXPECT_EQ(label, "v0.4.0");
  ASSERT_EQ(log.size(), 5u) << log.dump();
  const std::regex time(R"(^\[\d\d:\d\d:\d\d\] )");
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& e : log) {
    const std::string text = e[1].get<std::string>();
    EXPECT_TRUE(std::regex_search(text, time)) << text;
    ASSERT_TRUE(text.size() > 11 && text.back() == '\n') << text;
    lines.emplace_back(e[0].get<std::string>(), text.substr(11, text.size() - 12));
  }
  EXPECT_EQ(lines[0].first, "j-info");
  EXPECT_TRUE(std::regex_match(
      lines[0].second, std::regex(R"(kelvor v0\.4\.0 · nusxa [0-9a-f]{8} · bilim v\d+ \(.+\))")))
      << lines[0].second;
  const std::vector<std::pair<std::string, std::string>> rest(lines.begin() + 1, lines.end());
  EXPECT_EQ(rest, (std::vector<std::pair<std::string, std::string>>{
                      {"j-info", "Faqat xavfsiz va qaytariladigan amallar."},
                      {"j-ok", "ADB topildi [KELVOR_ADB]: " + adb.path()},
                      {"j-ok", "1 ta qurilma topildi."},
                      {"j-info", "Tanlandi: HU123"},
                  }));
}

}  // namespace
}  // namespace kelvor::shell

int main(int argc, char** argv) {
  using namespace kelvor;
  // A child run of LocalStorageSurvivesARestart.
  if (argc == 3 && std::string(argv[1]) == "--saqla") {
    const std::string value = argv[2];
    return shell::with_window([&](const shell::Oyna& o) {
      shell::run_js(o.korinish,
                    "localStorage.setItem('kelvor-sinov', " + Json(value).dump() + "); return 0;");
    });
  }
  // The two runs of ANewStartBeginsEmpty.
  if (argc == 2 && std::string(argv[1]) == "--ish") return shell::work_through_a_death();
  if (argc == 2 && std::string(argv[1]) == "--yangi") return shell::what_a_new_start_shows();
  if (argc == 2 && std::string(argv[1]) == "--oqi") {
    return shell::with_window([&](const shell::Oyna& o) {
      std::printf(
          "%s\n",
          shell::run_js(o.korinish, "return localStorage.getItem('kelvor-sinov');").dump().c_str());
    });
  }
  // The child of AChooserStaysWithTheWindowWithoutDisablingIt: opens the
  // folder chooser from the page, clicks a tab while it is open, and leaves
  // it open when the window closes.
  if (argc == 2 && std::string(argv[1]) == "--tanlagich") {
    const int rc = shell::with_window([](const shell::Oyna& o) {
      shell::run_js(o.korinish,
                    "window.kelvor.chaqir('papka_tanla', {sarlavha: 'Papka', boshlangich: ''});"
                    "return 0;");
      GtkWindow* chooser = nullptr;
      shell::spin_until([&] {
        return (chooser = shell::shown_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr;
      });
      if (!chooser) return;
      std::printf("transient: %d, modal: %d\n", gtk_window_get_transient_for(chooser) == o.oyna,
                  gtk_window_get_modal(chooser));
      // Without a window manager both sit at the screen's corner: the
      // chooser is moved off the tabs, as a user would drag it.
      gtk_window_move(chooser, 1140, 0);
      shell::spin_until([&] {
        int x = 0, y = 0;
        gtk_window_get_position(chooser, &x, &y);
        return x == 1140;
      });
      const shell::Point tab = shell::centre_of(o, ".tab[data-tab='zaxira']");
      shell::click_at(tab);
      Json active;
      shell::spin_until([&] {
        active =
            shell::run_js(o.korinish, "return document.querySelector('.tab.faol').textContent;");
        return active == "4 \u00B7 Zaxira";
      });
      std::printf("tab while the chooser is open: %s\n",
                  active.is_string() ? active.get<std::string>().c_str() : "?");
      std::fflush(stdout);
    });
    std::printf("returned %d after the close\n", rc);
    return 0;
  }
  return kelvor::shell::run_all_tests(argc, argv);
}
