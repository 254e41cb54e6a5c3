// The GTK dialogs as built from the commands' arguments, and their answers,
// with the dialogs driven from a timer as a user would.
#include "shell/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <source_location>
#include <thread>

#include "../unit/support.h"
#include "shell_support.h"

namespace kelvor::shell {
namespace {

// Reads the filter back through its GVariant form, a name followed by (kind, text) rules, and
// collects each rule's text; a rule of any kind other than 0 fails the test.
std::vector<std::string> patterns(GtkFileFilter* f) {
  std::vector<std::string> out;
  GVariant* v = gtk_file_filter_to_gvariant(f);
  GVariantIter* iter = nullptr;
  const char* name = nullptr;
  // The &s formats borrow strings from v, so each text is copied into out before v is released.
  g_variant_get(v, "(&sa(us))", &name, &iter);
  guint32 kind = 0;
  const char* text = nullptr;
  while (g_variant_iter_loop(iter, "(u&s)", &kind, &text)) {
    EXPECT_EQ(kind, 0u) << "only glob patterns";
    out.emplace_back(text);
  }
  g_variant_iter_free(iter);
  g_variant_unref(v);
  return out;
}

// Asks the filter about a display name alone, the only field it is given.
bool shows(GtkFileFilter* f, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(f, &info);
}

TEST(FileChooser, IsBuiltFromTheArguments) {
  struct Case {
    std::string sarlavha;
    std::string filtr;
    std::vector<std::string> kengaytmalar;
    bool kop;
    std::vector<std::string> expected_patterns;  // empty: no filter at all
  };
  // Each extension becomes a glob with every letter bracketed in both cases and other characters
  // kept, so tar.gz gives *.[tT][aA][rR].[gG][zZ] and 7z gives *.7[zZ]; with no extensions no
  // filter is added at all, and a title full of markup and format signs must come through as
  // written.
  const Case cases[] = {
      {"APK faylini tanlang", "APK", {"apk"}, false, {"*.[aA][pP][kK]"}},
      // A program's filter holds no pattern for "exe" (ChooserForAProgram).
      {"", "Dasturlar", {"exe", "bat"}, false, {"*.[bB][aA][tT]"}},
      {"APKlar", "APK", {"apk"}, true, {"*.[aA][pP][kK]"}},
      {"Hammasi", "APK", {}, true, {}},
      {"<b>%s</b>", "x", {"tar.gz", "7z"}, false, {"*.[tT][aA][rR].[gG][zZ]", "*.7[zZ]"}},
  };
  // A parent window, so transient-for can be checked against it.
  GtkWidget* ota = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sarlavha);
    GtkFileChooserNative* d =
        fayl_tanlagich(fayl_dialogi(c.sarlavha, c.filtr, c.kengaytmalar), c.kop, GTK_WINDOW(ota));
    EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(d)), c.sarlavha.c_str());
    // It stays above the window without taking its input away.
    EXPECT_FALSE(gtk_native_dialog_get_modal(GTK_NATIVE_DIALOG(d)));
    EXPECT_EQ(gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(d)), GTK_WINDOW(ota));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d)), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_EQ(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(d)), c.kop);
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(d));
    if (c.expected_patterns.empty()) {
      EXPECT_EQ(filters, nullptr);
    } else {
      ASSERT_EQ(g_slist_length(filters), 1u);
      auto* f = GTK_FILE_FILTER(filters->data);
      EXPECT_STREQ(gtk_file_filter_get_name(f), c.filtr.c_str());
      EXPECT_EQ(patterns(f), c.expected_patterns);
    }
    g_slist_free(filters);
    // The chooser is released each round; the parent only after the last case.
    g_object_unref(d);
  }
  gtk_widget_destroy(ota);
}

TEST(FileChooser, TheFilterIgnoresLetterCaseLikeWindows) {
  GtkFileChooserNative* d =
      fayl_tanlagich(fayl_dialogi("t", "APK", {"apk", "xapk"}), false, nullptr);
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(d));
  ASSERT_NE(filters, nullptr);
  auto* f = GTK_FILE_FILTER(filters->data);
  struct Case {
    const char* name;
    bool shown;
  };
  // The globs are anchored at the end of the name: ilova.apk.txt fails, and apk alone lacks the
  // dot the pattern needs.
  for (const auto& c : {Case{"ilova.apk", true}, Case{"ILOVA.APK", true}, Case{"Ilova.ApK", true},
                        Case{"b.XAPK", true}, Case{"ilova.apk.txt", false}, Case{"apk", false},
                        Case{"ilova.zip", false}}) {
    EXPECT_EQ(shows(f, c.name), c.shown) << c.name;
  }
  g_slist_free(filters);
  g_object_unref(d);
}

// Programs here have no extension: the "exe" filter shows the files that may
// be run, whatever their name, and nothing else.
TEST(FileChooser, ChooserForAProgram) {
  test::TempDir dir;
  // Only adb and run.sh get the execute bit below; adb.exe is left as written.
  for (const char* name : {"adb", "notes.txt", "adb.exe", "run.sh"}) test::write(dir / name, "");
  std::filesystem::permissions(dir / "adb", std::filesystem::perms::owner_all);
  std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
  std::filesystem::create_directory(dir / "platform-tools");
  // The extension is matched in either case: exe and EXE must give the same program filter.
  for (const std::string ext : {"exe", "EXE"}) {
    GtkFileChooserNative* d =
        fayl_tanlagich(fayl_dialogi("adb ni tanlang", "adb", {ext}), false, nullptr);
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(d));
    ASSERT_EQ(g_slist_length(filters), 1u);
    auto* f = GTK_FILE_FILTER(filters->data);
    EXPECT_STREQ(gtk_file_filter_get_name(f), "adb");
    struct Case {
      const char* name;
      bool shown;
    };
    for (const auto& c :
         {Case{"adb", true}, Case{"run.sh", true}, Case{"notes.txt", false}, Case{"adb.exe", false},
          Case{"platform-tools", false}, Case{"yoq", false}}) {
      const std::string file = dir / c.name;
      GtkFileFilterInfo info{};
      // The filter is given the real path as well as the name, since whether a file may be run is
      // read from the file itself; the missing yoq and the folder platform-tools are both hidden.
      info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
      info.filename = file.c_str();
      info.display_name = c.name;
      EXPECT_EQ(gtk_file_filter_filter(f, &info), c.shown) << ext << " " << c.name;
    }
    g_slist_free(filters);
    g_object_unref(d);
  }
}

// Where it opens is seen once it is shown (Dialogs.AnswerWhatTheUserDid).
TEST(FolderChooser, ChoosesOneFolderWithoutFilter) {
  GtkWidget* ota = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkFileChooserNative* d = papka_tanlagich(papka_dialogi("Zaxira papkasi", ""), GTK_WINDOW(ota));
  // An empty start folder is passed here, so only title, parent and action are checked.
  EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(d)), "Zaxira papkasi");
  EXPECT_FALSE(gtk_native_dialog_get_modal(GTK_NATIVE_DIALOG(d)));
  EXPECT_EQ(gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(d)), GTK_WINDOW(ota));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(d)));
  EXPECT_EQ(gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(d)), nullptr);
  g_object_unref(d);
  gtk_widget_destroy(ota);
}

// The chooser settles on its folder while the loop runs.
std::string settled_folder(GtkFileChooserNative* d, int tries) {
  std::string out;
  // Polls up to tries times: each round drains pending events without blocking, then asks for the
  // current folder and sleeps 10 ms if there is none yet, so 200 tries allow about two seconds of
  // sleeping.
  for (int i = 0; i < tries && out.empty(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (char* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d))) {
      out = f;
      g_free(f);
    } else {
      g_usleep(10000);
    }
  }
  return out;
}

TEST(FolderChooser, OpensInTheStartFolderOnlyWhenItExists) {
  test::TempDir dir;
  GtkFileChooserNative* d =
      papka_tanlagich(papka_dialogi("Papka", "  " + dir.path() + "\n"), nullptr);
  EXPECT_EQ(settled_folder(d, 200), dir.path());
  g_object_unref(d);
  // A missing folder and a blank string must both leave the chooser somewhere else; fewer tries
  // suffice because nothing is expected to appear.
  for (const std::string& other : {dir / "yoq", std::string(" ")}) {
    d = papka_tanlagich(papka_dialogi("Papka", other), nullptr);
    EXPECT_NE(settled_folder(d, 20), dir.path()) << other;
    g_object_unref(d);
  }
}

// Joins the visible labels of the message area, so a hidden secondary label adds nothing and the
// result is the text as shown.
std::string label_text(GtkWidget* box) {
  std::string out;
  GList* children = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))));
  for (GList* c = children; c; c = c->next) {
    if (GTK_IS_LABEL(c->data) && gtk_widget_get_visible(GTK_WIDGET(c->data))) {
      out += gtk_label_get_text(GTK_LABEL(c->data));
    }
  }
  g_list_free(children);
  return out;
}

TEST(MessageBox, ShowsBothTextsAsTheyAreWithWarningAndYesNo) {
  GtkWidget* ota = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The second text holds percent signs, markup and entities; it must come back unchanged, so it
  // is neither formatted nor parsed as markup, and the title is checked the same way.
  for (const std::string& matn : {std::string("Paketni yashirasizmi?"),
                                  std::string("100% <b>%s %n</b> &amp; \u00ABqo\u02BBsh\u00BB")}) {
    SCOPED_TRACE(matn);
    GtkWidget* box = tasdiq_oynasi("Diqqat %d <i>", matn, GTK_WINDOW(ota));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Diqqat %d <i>");
    EXPECT_EQ(label_text(box), matn);
    gboolean markup = TRUE;
    GtkMessageType kind = GTK_MESSAGE_OTHER;
    g_object_get(box, "use-markup", &markup, "message-type", &kind, nullptr);
    EXPECT_FALSE(markup);
    EXPECT_EQ(kind, GTK_MESSAGE_WARNING);
    // Above the window and centred on it, without taking its input away.
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(box)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(ota));
    GtkWindowPosition where = GTK_WIN_POS_NONE;
    g_object_get(box, "window-position", &where, nullptr);
    EXPECT_EQ(where, GTK_WIN_POS_CENTER_ON_PARENT);
    GtkDialog* dialog = GTK_DIALOG(box);
    EXPECT_NE(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_YES), nullptr);
    EXPECT_NE(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_NO), nullptr);
    // Only the Yes and No buttons exist; OK, Cancel and Close map to no widget.
    for (const int other : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, GTK_RESPONSE_CLOSE}) {
      EXPECT_EQ(gtk_dialog_get_widget_for_response(dialog, other), nullptr) << other;
    }
    gtk_widget_destroy(box);
  }
  gtk_widget_destroy(ota);
}

TEST(MessageBox, OnlyYesGivesTrue) {
  EXPECT_TRUE(tasdiq_javobi(GTK_RESPONSE_YES));
  // Closing the box and every other response count as no.
  for (const int r :
       {GTK_RESPONSE_NO, GTK_RESPONSE_DELETE_EVENT, GTK_RESPONSE_NONE, GTK_RESPONSE_CANCEL,
        GTK_RESPONSE_CLOSE, GTK_RESPONSE_OK, GTK_RESPONSE_ACCEPT}) {
    EXPECT_FALSE(tasdiq_javobi(r)) << r;
  }
}

TEST(Choices, ANonLocalItemMakesTheWholeChoiceNothing) {
  GFile* a = g_file_new_for_path("/srv/a.apk");
  GFile* b = g_file_new_for_path("/srv/b c.apk");
  GFile* remote = g_file_new_for_uri("kelvor-remote://host/c.apk");
  GSList* local = g_slist_append(g_slist_append(nullptr, a), b);
  // Paths come back in the list's order, spaces kept.
  EXPECT_EQ(mahalliy_yollar(local), (std::vector<std::string>{"/srv/a.apk", "/srv/b c.apk"}));
  GSList* mixed = g_slist_append(g_slist_append(nullptr, a), remote);
  // One remote file spoils the whole list, and an empty list also gives nullopt rather than an
  // empty vector.
  EXPECT_EQ(mahalliy_yollar(mixed), std::nullopt);
  EXPECT_EQ(mahalliy_yollar(nullptr), std::nullopt);
  g_slist_free(local);
  g_slist_free(mixed);
  for (GFile* f : {a, b, remote}) g_object_unref(f);
}

TEST(Choices, ANameTypedWithoutExtensionGetsTheDefaultOne) {
  test::TempDir dir;
  test::write(dir / "Makefile", "");
  const auto apk = fayl_dialogi("t", "APK", {"apk", "xapk"}).filtr;
  const auto program = fayl_dialogi("t", "adb", {"exe"}).filtr;
  struct Case {
    std::string chosen;
    std::optional<Filtr> filtr;
    std::string answer;
  };
  // A bare name gets the filter's first extension, apk; a name with an extension, an existing file
  // such as Makefile, a call with no filter and the program filter all leave the path as chosen.
  const Case cases[] = {
      {dir / "ilova", apk, dir / "ilova.apk"},   {dir / "ilova.zip", apk, dir / "ilova.zip"},
      {dir / "Makefile", apk, dir / "Makefile"}, {dir / "ilova", std::nullopt, dir / "ilova"},
      {dir / "adb", program, dir / "adb"},
  };
  for (const auto& c : cases) EXPECT_EQ(kengaytma_qosh(c.chosen, c.filtr), c.answer) << c.chosen;
}

// The command worker asks; the window's loop keeps running meanwhile and the
// dialog is answered there. A call still waiting at the limit fails at the
// caller's line and ends the test program: its worker can neither be joined
// nor left running with this frame's variables.
template <class F>
auto from_worker(F ask, std::source_location at = std::source_location::current()) {
  // Written only by the worker and read only after join, so the atomic flag is the one value both
  // threads touch while they run.
  std::optional<decltype(ask())> answer;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    answer = ask();
    done = true;
  });
  // spin_until gets the flag as its stop test; on failure the report points at the caller's source
  // location, not at this helper.
  if (!spin_until([&] { return done.load(); })) {
    ADD_FAILURE_AT(at.file_name(), at.line())
        << "the dialog's call got no answer in " << kLimitMs << " ms";
    // _Exit runs no destructors and flushes nothing, so every stream is flushed first to keep the
    // failure report.
    std::fflush(nullptr);
    std::_Exit(1);
  }
  // done is set after answer, so once it reads true the join returns promptly and answer is
  // complete.
  worker.join();
  return *answer;
}

TEST(Dialogs, AnswerWhatTheUserDid) {
  GtkMuloqotlar m;
  struct Case {
    int response;
    bool yes;
  };
  for (const auto& c : {Case{GTK_RESPONSE_YES, true}, Case{GTK_RESPONSE_NO, false},
                        Case{GTK_RESPONSE_DELETE_EVENT, false}}) {
    // The handler for the next message dialog answers it with this case's response: Yes gives
    // true, No and closing give false.
    when_shown(GTK_TYPE_MESSAGE_DIALOG,
               [r = c.response](GtkWindow* w) { gtk_dialog_response(GTK_DIALOG(w), r); });
    EXPECT_EQ(from_worker([&] { return m.tasdiqla("Diqqat", "Rostdanmi?"); }), c.yes) << c.response;
  }

  test::TempDir dir;
  const auto cancel = [](GtkWindow* w) { gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL); };
  // Cancelling gives nullopt for one file or a folder, and an empty list for several files.
  when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, cancel);
  EXPECT_EQ(from_worker([&] { return m.fayl_tanla(fayl_dialogi("APK", "APK", {"apk"})); }),
            std::nullopt);
  when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, cancel);
  EXPECT_EQ(from_worker([&] { return m.fayllar_tanla(fayl_dialogi("APK", "APK", {"apk"})); }),
            std::vector<std::string>{});
  when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, cancel);
  EXPECT_EQ(from_worker([&] { return m.papka_tanla(papka_dialogi("Papka", dir.path())); }),
            std::nullopt);

  // Chosen files come back, several or one.
  for (const char* name : {"a.apk", "b.apk"}) test::write(dir / name, "");
  when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, choose_in(dir.path(), {"a.apk", "b.apk"}));
  auto both = from_worker([&] { return m.fayllar_tanla(fayl_dialogi("APK", "APK", {"apk"})); });
  // Sorted so the comparison does not depend on the order the chooser returns the files in.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{dir / "a.apk", dir / "b.apk"}));
  when_shown(GTK_TYPE_FILE_CHOOSER_DIALOG, choose_in(dir.path(), {"a.apk"}));
  EXPECT_EQ(from_worker([&] { return m.fayl_tanla(fayl_dialogi("APK", "APK", {"apk"})); }),
            dir / "a.apk");
}

// A dialog whose window goes, or that goes away itself without an answer,
// answers as cancelled: the call waiting for it ends.
TEST(Dialogs, AnswerCancelledWhenTheyGoUnanswered) {
  test::TempDir dir;
  struct Case {
    std::string what;
    GType type;
    bool window_goes;  // else the dialog itself is destroyed
    std::function<Json(GtkMuloqotlar&)> ask;
    Json cancelled;
  };
  const auto file = [](GtkMuloqotlar& m) {
    return Json(m.fayl_tanla(fayl_dialogi("APK", "APK", {"apk"})).value_or("?"));
  };
  const auto files = [](GtkMuloqotlar& m) {
    return Json(m.fayllar_tanla(fayl_dialogi("APK", "APK", {"apk"})));
  };
  const auto folder = [&](GtkMuloqotlar& m) {
    return Json(m.papka_tanla(papka_dialogi("Papka", dir.path())).value_or("?"));
  };
  const auto confirm = [](GtkMuloqotlar& m) { return Json(m.tasdiqla("Diqqat", "Rostdanmi?")); };
  const Case cases[] = {
      {"file chooser, window closed", GTK_TYPE_FILE_CHOOSER_DIALOG, true, file, "?"},
      {"several files, window closed", GTK_TYPE_FILE_CHOOSER_DIALOG, true, files, Json::array()},
      {"folder chooser, window closed", GTK_TYPE_FILE_CHOOSER_DIALOG, true, folder, "?"},
      {"message box, window closed", GTK_TYPE_MESSAGE_DIALOG, true, confirm, false},
      {"message box destroyed", GTK_TYPE_MESSAGE_DIALOG, false, confirm, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GtkMuloqotlar m;
    GtkWidget* ota = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(ota);
    // Each case has its own dialogs object and a shown parent set through ota_belgila, which the
    // handler checks as the dialog's transient parent.
    m.ota_belgila(GTK_WINDOW(ota));
    // The helper may look once more after this case: it acts only once.
    auto seen = std::make_shared<bool>(false);
    when_shown(c.type, [seen, ota, goes = c.window_goes](GtkWindow* w) {
      if (*seen) return;
      *seen = true;
      EXPECT_EQ(gtk_window_get_transient_for(w), GTK_WINDOW(ota));
      EXPECT_FALSE(gtk_window_get_modal(w));
      // Either the parent or the dialog is destroyed; the dialog is never answered.
      gtk_widget_destroy(goes ? ota : GTK_WIDGET(w));
    });
    EXPECT_EQ(from_worker([&] { return c.ask(m); }), c.cancelled);
    EXPECT_TRUE(*seen);
    // When the dialog itself went, the parent still exists and is destroyed here.
    if (!c.window_goes) gtk_widget_destroy(ota);
  }
}

}  // namespace
}  // namespace kelvor::shell

// The tests run through run_all_tests rather than gtest's own main.
int main(int argc, char** argv) { return kelvor::shell::run_all_tests(argc, argv); }
