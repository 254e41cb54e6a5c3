// Rounds of a technician's dialog-heavy work in the real window: an
// information read, a backup through the folder chooser, one-file and
// several-file APK choosers, installs and tab switches. Once per run a
// chooser is held open longer than the web view keeps an idle script context
// (about 10 s), the case that used to destroy the reply's context under the
// handler. Rounds: KELVOR_STRESS_ROUNDS (default 4).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../unit/support.h"
#include "shell_support.h"

namespace kelvor::shell {
namespace {

// Runs the expression in the page and gives a string result as it is and any other result as its
// JSON text, so a number 3 compares equal to "3".
std::string value_of(const Oyna& o, const std::string& js) {
  const Json v = run_js(o.korinish, "return " + js + ";");
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Counts the spans of #jurnal; the waits below treat any growth of this count as the page having
// logged an outcome.
int log_lines(const Oyna& o) {
  return run_js(o.korinish, "return document.querySelectorAll('#jurnal > span').length;")
      .get<int>();
}

void press(const Oyna& o, const std::string& selector) { click_at(centre_of(o, selector)); }

// A failed ASSERT here returns only from this helper, so the caller's round goes on after the
// failure is recorded.
void open_tab(const Oyna& o, const std::string& tab) {
  press(o, ".tab[data-tab='" + tab + "']");
  ASSERT_TRUE(spin_until(
      [&] { return value_of(o, "document.querySelector('.tab.faol').dataset.tab") == tab; }));
}

// Presses the button and waits until the page has logged the outcome.
void press_and_wait_for_log(const Oyna& o, const std::string& selector) {
  // The count is taken before the press, so a line that the page logs at once is not missed.
  const int before = log_lines(o);
  press(o, selector);
  ASSERT_TRUE(spin_until([&] { return log_lines(o) > before; })) << selector;
}

TEST(Stress, DialogHeavyRoundsInTheRealWindow) {
  test::Sandbox box;
  test::FakeTool adb(box.bin(), "adb",
                     head_unit({test::rule({"-s", "HU123", "shell", "getprop"},
                                           "[ro.product.model]: [HeadUnit]\n"
                                           "[ro.build.version.release]: [10]\n")},
                               {{"stdout", "Success\n"}}));
  // KELVOR_ADB points the program at the fake adb, whose calls are counted at the end.
  box.env().set("KELVOR_ADB", adb.path());
  const std::string root = box.dir() / "zaxiralar";
  const std::string apks = box.dir() / "apklar";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(apks);
  test::write(apks + "/a.apk", "a");
  test::write(apks + "/b.apk", "b");
  const char* env_rounds = std::getenv("KELVOR_STRESS_ROUNDS");
  const int rounds = env_rounds ? std::atoi(env_rounds) : 4;
  int done = 0;
  // KELVOR_STRESS_ROUNDS goes through atoi, so a value that is not a number gives 0 rounds, and
  // the checks at the end then expect 0 rounds done and 0 installs.
  EXPECT_EQ(
      with_window([&](const Oyna& o) {
        ASSERT_TRUE(
            spin_until([&] { return value_of(o, "el('tanlangan').textContent") == "HU123"; }));
        for (int round = 0; round < rounds; ++round) {
          SCOPED_TRACE("round " + std::to_string(round));
          open_tab(o, "malumot");
          press_and_wait_for_log(o, "#btn-malumot");

          open_tab(o, "zaxira");
          // The field is emptied first so that the wait on the chooser only passes once this
          // round's choice has filled it again.
          run_js(o.korinish, "el('zax-ildiz').value = ''; return 0;");
          auto pick_root = choose_in(root, {});
          if (round == 0) {
            // Only in round 0: the wrapped picker does nothing until 11 seconds have passed, so
            // the chooser stays open longer than the web view's roughly 10 s idle limit.
            const gint64 until = g_get_monotonic_time() + 11 * G_USEC_PER_SEC;
            pick_root = [until, pick = std::move(pick_root)](GtkWindow* w) {
              if (g_get_monotonic_time() >= until) pick(w);
            };
          }
          when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, pick_root);
          press(o, "#btn-zax-tanla");
          ASSERT_TRUE(spin_until([&] { return value_of(o, "el('zax-ildiz').value") == root; }));
          run_js(o.korinish, "el('zax-nom').value = 'z" + std::to_string(round) + "'; return 0;");
          press_and_wait_for_log(o, "#btn-zaxira");
          EXPECT_TRUE(
              std::filesystem::exists(root + "/z" + std::to_string(round) + "/getprop.txt"));

          open_tab(o, "apk");
          when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, choose_in(apks, {"a.apk"}));
          press_and_wait_for_log(o, "#btn-apk-tanla");
          EXPECT_EQ(value_of(o, "el('apk-yol').value"), apks + "/a.apk");
          press_and_wait_for_log(o, "#btn-apk");
          when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, choose_in(apks, {"a.apk", "b.apk"}));
          press_and_wait_for_log(o, "#btn-apk-kop");
          // With both APKs chosen, one press installs each file in turn, so at least two new lines
          // are logged.
          const int before = log_lines(o);
          press(o, "#btn-apk");
          ASSERT_TRUE(spin_until([&] { return log_lines(o) >= before + 2; }));

          for (const char* tab : {"qurilmalar", "simsiz", "paketlar", "yozuv", "emulyator"}) {
            open_tab(o, tab);
          }
          // An ASSERT failure returns from the lambda before this step, which leaves done below
          // rounds.
          ++done;
        }
      }),
      0);
  EXPECT_EQ(done, rounds);
  int installs = 0;
  // Install is the third argument because "-s HU123" comes first. Each round installs one APK,
  // then two, so the count is 3 per round: 4 rounds give 12.
  for (const auto& c : adb.calls()) installs += c.size() > 2 && c[2] == "install";
  EXPECT_EQ(installs, 3 * rounds);
}

}  // namespace
}  // namespace kelvor::shell

int main(int argc, char** argv) { return kelvor::shell::run_all_tests(argc, argv); }
