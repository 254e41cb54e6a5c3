// The window while a command runs: the page keeps painting and taking input,
// calls made meanwhile wait their turn and are answered in order, and the
// program ends cleanly when the window closes under a running command.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <thread>

#include "../unit/support.h"
#include "core/env.h"
#include "core/process.h"
#include "shell_support.h"

namespace kelvor::shell {
namespace {

using Calls = std::vector<std::vector<std::string>>;

const std::vector<std::string> kLogcat = {"-s", "HU123", "logcat", "-d"};

size_t count(const Calls& calls, const std::vector<std::string>& args) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), args));
}

// A fake adb with one device whose log capture runs until the test lets it
// end by creating the file release.
Json held_backup(const std::string& release) {
  Json logcat = test::rule(kLogcat, "log\n");
  logcat["until_file"] = release;
  return head_unit({logcat}, {{"stdout", "x\n"}});
}

std::string text_of(const Oyna& o, const std::string& selector) {
  const Json t = run_js(o.korinish, "const e = document.querySelector(" + Json(selector).dump() +
                                        "); return e ? e.textContent : null;");
  return t.is_string() ? t.get<std::string>() : "";
}

void wait_for_device(const Oyna& o) {
  ASSERT_TRUE(spin_until([&] { return text_of(o, "#tanlangan") == "HU123"; }));
}

// The window as it is on the screen now.
class Shot {
 public:
  explicit Shot(const Oyna& o) {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(o.oyna));
    gdk_window_get_origin(w, &x_, &y_);
    pixels_ =
        gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
  }
  ~Shot() {
    if (pixels_) g_object_unref(pixels_);
  }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;

  // The colour at p on the screen, as "rgb(r, g, b)" the way the page's
  // styles write it; "" outside the window.
  std::string colour(Point p) const {
    const int x = p.x - x_, y = p.y - y_;
    if (!pixels_ || x < 0 || y < 0 || x >= gdk_pixbuf_get_width(pixels_) ||
        y >= gdk_pixbuf_get_height(pixels_)) {
      return "";
    }
    const guchar* px = gdk_pixbuf_get_pixels(pixels_) + y * gdk_pixbuf_get_rowstride(pixels_) +
                       x * gdk_pixbuf_get_n_channels(pixels_);
    return "rgb(" + std::to_string(px[0]) + ", " + std::to_string(px[1]) + ", " +
           std::to_string(px[2]) + ")";
  }

  void save(const std::string& file) const {
    if (pixels_) {
      gdk_pixbuf_save(pixels_, file.c_str(), "png", nullptr, "compression", "1", nullptr);
    }
  }

 private:
  GdkPixbuf* pixels_ = nullptr;
  int x_ = 0, y_ = 0;
};

std::string screen_colour(const Oyna& o, Point p) { return Shot(o).colour(p); }

// The background colour that the page's styles give the element.
Json background_of(const Oyna& o, const std::string& selector) {
  return run_js(o.korinish, "return getComputedStyle(document.querySelector(" +
                                Json(selector).dump() + ")).backgroundColor;");
}

TEST(Live, ThePagePaintsAndTakesInputWhileABackupRuns) {
  test::Sandbox box;
  const std::string release = box.dir() / "release";
  test::FakeTool adb(box.bin(), "adb", held_backup(release));
  box.env().set("KELVOR_ADB", adb.path());
  const std::string root = box.dir() / "zaxiralar";
  std::filesystem::create_directories(root);
  Json order;
  EXPECT_EQ(
      with_window([&](const Oyna& o) {
        const Releases at_the_end(release);
        wait_for_device(o);
        run_js(o.korinish, "document.getElementById('zax-ildiz').value = " + Json(root).dump() +
                               "; document.getElementById('zax-nom').value = 'z1'; return 0;");
        click_at(centre_of(o, ".tab[data-tab='zaxira']"));
        ASSERT_TRUE(spin_until([&] { return text_of(o, ".tab.faol") == "4 · Zaxira"; }));

        // The backup starts from a real click and is held in its log capture.
        const Point button = centre_of(o, "#btn-zaxira");
        click_at(button);
        ASSERT_TRUE(spin_until([&] { return count(adb.calls(), kLogcat) == 1; }));

        // The page shows and paints the note and the disabled button.
        EXPECT_EQ(text_of(o, "#zaxira-natija .ogoh.sariq"), "Zaxira olinmoqda…");
        EXPECT_EQ(run_js(o.korinish, "return document.getElementById('btn-zaxira').disabled;"),
                  true);
        const Json yellow = background_of(o, "#zaxira-natija .ogoh.sariq");
        const std::string shot = std::string(KELVOR_BUILD_DIR) + "/kelvor-zaxira-davomida.png";
        // A point of the note's padding, left of its text.
        const Point edge = centre_of(o, "#zaxira-natija .ogoh.sariq", 3);
        // A page not painted while a command runs would run out the wait below too.
        ASSERT_TRUE(spin_until([&] { return screen_colour(o, edge) == yellow; }))
            << screen_colour(o, edge) << " is not " << yellow.dump();
        Shot(o).save(shot);

        // A second click on the disabled button starts nothing.
        click_at(button);

        // A tab click is taken and painted at once: the time from the click
        // sent to the page's next frame.
        run_js(o.korinish,
               "window.olchov = null; document.querySelector(\".tab[data-tab='apk']\")"
               ".addEventListener('click', () => { const bosildi = performance.now();"
               " requestAnimationFrame(() => { window.olchov = {bosildi, kadr: performance.now(),"
               " boshi: performance.timeOrigin}; }); }, {once: true}); return 0;");
        const Shot before(o);
        const gint64 sent_us = g_get_real_time();
        click_at(centre_of(o, ".tab[data-tab='apk']"));
        Json m;
        ASSERT_TRUE(spin_until([&] {
          m = run_js(o.korinish, "return window.olchov;");
          return m.is_object();
        }));
        const double frame_ms =
            m["boshi"].get<double>() + m["kadr"].get<double>() - double(sent_us) / 1000.0;
        std::cout << "click to the next frame while a command runs: " << frame_ms << " ms (event "
                  << m["kadr"].get<double>() - m["bosildi"].get<double>()
                  << " ms before the frame)\n";
        EXPECT_EQ(text_of(o, ".tab.faol"), "5 · APK");
        // The APK page is on the screen while the backup is still held (only
        // the test lets it end, below): its note, where the backup page's
        // note was before the click.
        const Point note = centre_of(o, "#tab-apk .ogoh.sariq", 3);
        const Json note_colour = background_of(o, "#tab-apk .ogoh.sariq");
        EXPECT_NE(before.colour(note), note_colour);
        EXPECT_TRUE(spin_until([&] { return screen_colour(o, note) == note_colour; }))
            << screen_colour(o, note) << " is not " << note_colour.dump()
            << ": the page is not painted while the backup runs";

        // Calls made now wait their turn behind the backup: another backup
        // (of a device whose capture is not held), then three quick calls.
        run_js(o.korinish,
               "window.tartib = [];"
               "const yoz = (b) => [() => tartib.push(b), (e) => tartib.push(b + ': ' + e)];"
               "window.kelvor.chaqir('zaxira', {sorov: {serial: 'HU999', ildiz: " +
                   Json(root).dump() +
                   ", nom: 'z2'}}).then(...yoz('zaxira'));"
                   "for (const b of ['dastur_holati', 'adb_holati', 'zaxira_ildizini_oq'])"
                   "  window.kelvor.chaqir(b).then(...yoz(b));"
                   "return 0;");
        EXPECT_EQ(run_js(o.korinish, "return tartib;"), Json::array());
        test::write(release, "");
        ASSERT_TRUE(spin_until(
            [&] { return run_js(o.korinish, "return tartib.length;").get<int>() == 4; }));
        order = run_js(o.korinish, "return tartib;");
        EXPECT_EQ(run_js(o.korinish, "return document.getElementById('btn-zaxira').disabled;"),
                  false);
      }),
      0);
  EXPECT_EQ(adb.end_running(), 0u) << "a run of adb outlived the window";
  EXPECT_EQ(order, (Json{"zaxira", "dastur_holati", "adb_holati", "zaxira_ildizini_oq"}));
  EXPECT_EQ(count(adb.calls(), kLogcat), 1u) << "one backup, however often it was clicked";
  EXPECT_EQ(test::read(root + "/z1/jurnal-oldin.txt"), "log\n");
  EXPECT_EQ(test::read(root + "/z2/jurnal-oldin.txt"), "x\n");
}

TEST(Live, ADialogAndADeviceCommandAnswerInOrder) {
  test::Sandbox box;
  test::FakeTool adb(box.bin(), "adb", held_backup(box.dir() / "unused"));
  box.env().set("KELVOR_ADB", adb.path());
  Json order;
  const std::vector<std::string> listing = {"devices", "-l"};
  EXPECT_EQ(with_window([&](const Oyna& o) {
              wait_for_device(o);
              const size_t listed = count(adb.calls(), listing);
              const auto cancel = [](GtkWindow* w) {
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
              };
              bool shown = false;
              when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWindow* w) {
                // While the chooser is open, the device list waits its turn.
                EXPECT_EQ(count(adb.calls(), listing), listed);
                EXPECT_EQ(run_js(o.korinish, "return tartib;"), Json::array());
                shown = true;
                cancel(w);
              });
              run_js(o.korinish,
                     "window.tartib = [];"
                     "const yoz = (b) => (v) => tartib.push([b, v]);"
                     "window.kelvor.chaqir('papka_tanla', {sarlavha: 'Papka', boshlangich: ''})"
                     "  .then(yoz('papka_tanla'));"
                     "window.kelvor.chaqir('qurilmalar').then((q) => tartib.push(["
                     "  'qurilmalar', q.map((d) => d.serial)]));"
                     "window.kelvor.chaqir('fayllar_tanla', {sarlavha: 'APK', filtr: 'APK',"
                     "  kengaytmalar: ['apk']}).then(yoz('fayllar_tanla'));"
                     "return 0;");
              ASSERT_TRUE(spin_until([&] { return shown; }));
              when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, cancel);
              ASSERT_TRUE(spin_until(
                  [&] { return run_js(o.korinish, "return tartib.length;").get<int>() == 3; }));
              order = run_js(o.korinish, "return tartib;");
            }),
            0);
  EXPECT_EQ(adb.end_running(), 0u) << "a run of adb outlived the window";
  EXPECT_EQ(order, Json::array({Json::array({"papka_tanla", nullptr}),
                                Json::array({"qurilmalar", Json::array({"HU123"})}),
                                Json::array({"fayllar_tanla", Json::array()})}));
}

// Closing the window while a command runs ends the program within the grace
// it gives a running call, with code 0; the tool is left running.
TEST(Live, ClosingTheWindowUnderARunningCommandEndsTheProgram) {
  // The grace and room for a loaded machine; the held tool would keep a
  // program that waits for it running for ever.
  constexpr int kEndLimitMs = static_cast<int>(kLastCallGrace.count()) + 18000;
  test::Sandbox box;
  const std::string release = box.dir() / "release";
  test::FakeTool adb(box.bin(), "adb", held_backup(release));
  box.env().set("KELVOR_ADB", adb.path());
  std::expected<process::Finished, std::string> child = std::unexpected(std::string("not run"));
  std::atomic<bool> ended = false;
  std::thread program([&] {
    child = process::run(*env::executable_path(), {"--yop", box.dir().path()});
    ended = true;
  });
  // The child closes its window as soon as the capture has started.
  spin_until([&] { return ended || count(adb.calls(), kLogcat) == 1; });
  const gint64 held = g_get_monotonic_time();
  spin_until([&] { return ended.load(); }, kEndLimitMs);
  const double seconds = double(g_get_monotonic_time() - held) / 1e6;
  if (!ended) test::write(release, "");  // a program that waits for its tool ends now
  program.join();
  const size_t left = adb.end_running();
  EXPECT_LT(seconds * 1000, kEndLimitMs) << "the program waited for its tool";
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->exit_code, 0) << child->err;
  EXPECT_EQ(child->err.find("ERROR"), std::string::npos) << child->err;
  EXPECT_EQ(count(adb.calls(), kLogcat), 1u);
  EXPECT_EQ(left, 1u) << "the capture was left running";
  std::cout << "closed under a running command: ended " << seconds
            << " s after the capture began\n";
}

}  // namespace
}  // namespace kelvor::shell

int main(int argc, char** argv) {
  using namespace kelvor;
  // The child of ClosingTheWindowUnderARunningCommandEndsTheProgram: starts a
  // backup, closes the window while the capture is held.
  if (argc == 3 && std::string(argv[1]) == "--yop") {
    const std::string root = argv[2];
    return shell::with_window([&](const shell::Oyna& o) {
      shell::wait_for_device(o);
      shell::run_js(o.korinish, "window.kelvor.chaqir('zaxira', {sorov: {serial: 'HU123', ildiz: " +
                                    Json(root).dump() + ", nom: 'z'}}); return 0;");
      shell::spin_until([&] {
        return test::read(root + "/bin/adb.log").find("\"logcat\"") != std::string::npos;
      });
    });
  }
  return kelvor::shell::run_all_tests(argc, argv);
}
