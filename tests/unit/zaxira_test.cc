// The device backup through kelvor-dispatch against a fake adb.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "android_sozlari.h"
#include "core/json.h"
#include "support.h"

namespace kelvor {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// The nine backup files, in the order the answer lists them. Indices 0 to 3 are fed by
// kRuns[0..3], index 4 (the hidden packages) by both kAll and kDisabled, and each index i from 5
// on by kRuns[i + 1].
const std::vector<std::string> kFiles = {
    "getprop.txt",        "paketlar.txt",          "paketlar-user.txt",
    "paketlar-tizim.txt", "paketlar-yashirin.txt", "sozlama-system.txt",
    "sozlama-secure.txt", "sozlama-global.txt",    "jurnal-oldin.txt"};

// adb's runs in order: the hidden packages (the fifth file) are those of
// `-u` that the plain list (the second run) lacks, and those of `-d`.
enum Step {
  kGetprop,
  kPlain,
  kUser,
  kSystem,
  // kAll and kDisabled together feed one file, so every Step from kDisabled on is one more than
  // its file's index in kFiles.
  kAll,
  kDisabled,
  kSystemTable,
  kSecure,
  kGlobal,
  kLog
};
// The adb arguments of each capture, without the device selector, in the exact order the backup
// must run them; indexed by Step.
const Calls kRuns = {
    {"shell", "getprop"},
    {"shell", "pm", "list", "packages"},
    {"shell", "pm", "list", "packages", "-3"},
    {"shell", "pm", "list", "packages", "-s"},
    {"shell", "pm", "list", "packages", "-u"},
    {"shell", "pm", "list", "packages", "-d"},
    {"shell", "settings", "list", "system"},
    {"shell", "settings", "list", "secure"},
    {"shell", "settings", "list", "global"},
    {"logcat", "-d"},
};

// Puts "-s serial" in front, unchanged, so a rule matches only calls for that exact serial,
// including any padding it carries.
std::vector<std::string> on(const std::string& serial, std::vector<std::string> args) {
  args.insert(args.begin(), {"-s", serial});
  return args;
}

// The full call list of one complete backup: ten runs in kRuns order.
Calls all_captures(const std::string& serial) {
  Calls out;
  for (const auto& args : kRuns) out.push_back(on(serial, args));
  return out;
}

// A device that answers every run with data of its kind; the hidden file of
// this one is "package:c\npackage:d\n" (c removed for the user, d disabled).
std::vector<std::string> good_answers() {
  // Indexed by Step; every body is non-empty, so with no override every row is ok.
  return {"[ro.product.model]: [HeadUnit]\n",
          "package:a\npackage:b\npackage:d\n",
          "package:a\n",
          "package:b\npackage:c\npackage:d\n",
          "package:a\npackage:b\npackage:c\npackage:d\n",
          "package:d\n",
          "screen_brightness=102\n",
          "android_id=5f2c\n",
          "adb_enabled=1\n",
          "--------- beginning of main\n01-01 00:00:00.000   1   1 I init: up\n"};
}
// Traced from good_answers(): -u lists a, b, c, d, and the plain list has a, b, d, so c is hidden;
// -d adds d. Sorted, that gives c then d.
const std::string kHidden = "package:c\npackage:d\n";

// What each file is worth, by its bytes alone, then the xabar's groups.
std::string answer(const std::string& papka, const std::vector<int>& sizes) {
  // rows collects one JSON object per file; empty collects the names of zero-byte files, separated
  // by ", ".
  std::string rows, empty;
  for (size_t i = 0; i < kFiles.size(); ++i) {
    const std::string& name = kFiles[i];
    if (!rows.empty()) rows += ",";
    // Here ok means size > 0 and nothing else; tests with error answers or unwritten files build
    // their rows themselves.
    rows += "{\"nom\":\"" + name + "\",\"bayt\":" + std::to_string(sizes[i]) +
            ",\"ok\":" + (sizes[i] > 0 ? "true" : "false") + "}";
    if (sizes[i] == 0) empty += (empty.empty() ? "" : ", ") + name;
  }
  // With sizes zero at indices 4 and 6, the message names "paketlar-yashirin.txt,
  // sozlama-secure.txt" in file order.
  const std::string xabar =
      empty.empty() ? "Zaxira to'liq: 9 fayl, hammasi bo'sh emas."
                    : "🔴 ZAXIRA TO'LIQ EMAS. Bo'sh chiqqan fayl(lar): " + empty +
                          ". Bo'sh fayl zaxira emas — sabab aniqlanmaguncha DAVOM ETMANG.";
  // Callers compare this as text against write_compact output, so key order and escaping must
  // match it byte for byte.
  return "{\"javob\":{\"papka\":\"" + papka + "\",\"fayllar\":[" + rows +
         "],\"hammasi_ok\":" + (empty.empty() ? "true" : "false") + ",\"xabar\":\"" + xabar +
         "\"}}";
}

// The object form of the request; RequestDecoding shows a three-element array is accepted too.
Json sorov(const std::string& serial, const std::string& ildiz, const std::string& nom) {
  return Json{{"sorov", {{"serial", serial}, {"ildiz", ildiz}, {"nom", nom}}}};
}

// Parsed strictly, so comparing the result with a Json also checks that the backup left valid
// JSON.
std::optional<Json> saved_settings(const test::Sandbox& box) {
  return json::parse_strict(test::read(box.settings_file()));
}

// Members are built in declaration order, so box exists before root and adb are derived from it.
struct World {
  test::Sandbox box;
  std::string root = box.dir() / "zaxiralar";
  test::FakeTool adb{box.bin(), "adb"};
  // The root must exist beforehand, since a missing root is refused with no backup at all.
  World() { std::filesystem::create_directories(root); }
};

// Serial, root and name all come with surrounding whitespace. The root and name are trimmed for
// the folder, while the serial reaches adb untrimmed.
TEST(Zaxira, EveryCaptureIsWrittenExactlyAsAdbGaveIt) {
  World w;
  // Saved fields other than the root must survive the backup's write.
  std::filesystem::create_directories(w.box.dir() / "config/kelvor");
  // The old root "/old" must be replaced, and the other four fields must keep their values and
  // types.
  test::write(w.box.settings_file(),
              R"({"adb_yoli":"/opt/adb","scrcpy_yoli":null,"zaxira_ildizi":"/old",)"
              R"("emulator_yoli":"","nusxa_id":"0123456789abcdef"})");
  // Indexed by Step; each body becomes the expected file content unless overridden below.
  const std::vector<std::string> bodies = {
      "[ro.x]: [\xEF\xBF\xBD\xEF\xBF\xBD]\r\n",  // from invalid bytes, see the rule below
      "package:a\npackage:b\n",
      "package:a\n",
      "package:b\n",
      "package:a\r\npackage:b\npackage:z\npackage:c\n",
      "package:b\n",
      "  trailing  \n\n",
      "\n",  // one line break is one byte: not empty
      "y=2\r\n",
      "--------- beginning of main\nlog line\n",
  };
  std::vector<Json> rules;
  for (size_t i = 0; i < kRuns.size(); ++i) {
    // Each run exits 0 and writes "warning\n" to stderr; the expected files show that stderr never
    // enters a capture.
    rules.push_back(test::rule(on("S1 ", kRuns[i]), bodies[i], 0, "warning\n"));
  }
  rules[0].erase("stdout");
  // Raw bytes replace the text answer. The expected getprop file, bodies[0], has U+FFFD where the
  // bytes were invalid, and its \r\n is kept.
  rules[0]["stdout_b64"] = "W3JvLnhdOiBb/8NdDQo=";  // "[ro.x]: [\xff\xc3]\r\n"
  // Any call that matches no rule fails with exit 1, which would show as a wrong file and a wrong
  // call list.
  w.adb.scenario(Json{{"rules", rules}, {"default", {{"exit", 1}, {"stderr", "unexpected"}}}});

  // Runs the real command channel with one request line and collects its answer lines.
  const auto out = test::dispatch(
      {Json{{"buyruq", "zaxira"}, {"args", sorov("S1 ", " " + w.root + "\t", " b1 ")}}});
  ASSERT_EQ(out.size(), 1u);
  const std::string papka = w.root + "/b1";
  // The hidden packages in name order, as the package manager prints a name.
  std::vector<std::string> files(bodies.begin(), bodies.end());
  // Trace: -u gives a (the \r ignored, so it is in the plain list), b, z and c. Minus the plain a
  // and b, that leaves z and c; -d adds b. Sorted, the result is b, c, z.
  files[kAll] = "package:b\npackage:c\npackage:z\n";
  // There is no file for -d on its own, so dropping it lines files up with kFiles.
  files.erase(files.begin() + kDisabled);
  std::vector<int> sizes;
  for (size_t i = 0; i < kFiles.size(); ++i) {
    // Files are compared byte for byte: "  trailing  \n\n" is not trimmed, and \r\n is not
    // rewritten.
    EXPECT_EQ(test::read(papka + "/" + kFiles[i]), files[i]) << kFiles[i];
    sizes.push_back(static_cast<int>(files[i].size()));
  }
  // Every size is above zero, including the one-byte "\n", so the answer is the complete-backup
  // one.
  EXPECT_EQ(json::write_compact(out[0]), answer(papka, sizes));
  // Exactly the ten runs, in order, with the serial "S1 " still padded.
  EXPECT_EQ(w.adb.calls(), all_captures("S1 "));
  // Every other saved key survives with its type (null, empty string), and the root is saved
  // trimmed.
  EXPECT_EQ(saved_settings(w.box), (Json{{"adb_yoli", "/opt/adb"},
                                         {"scrcpy_yoli", nullptr},
                                         {"zaxira_ildizi", w.root},
                                         {"emulator_yoli", ""},
                                         {"nusxa_id", "0123456789abcdef"}}));
}

TEST(Zaxira, TheFolderAndTheRootAreInPlaceBeforeAdbFirstRuns) {
  test::Sandbox box;
  const std::string root = box.dir() / "r";
  std::filesystem::create_directories(root);
  // This adb notes, on its first run only, the saved settings and the folder.
  const std::string adb = box.bin() + "/adb";
  // The existence of note.settings marks that a run has already happened, so only the first run
  // records anything.
  test::write(adb,
              "#!/bin/sh\n"
              "if [ ! -e \"$NOTE.settings\" ]; then\n"
              "  cat \"$XDG_CONFIG_HOME/kelvor/sozlama.json\" > \"$NOTE.settings\"\n"
              "  [ -d \"$NOTE_FOLDER\" ] && echo there > \"$NOTE.folder\"\n"
              "fi\n"
              "echo package:data\n");
  std::filesystem::permissions(adb, std::filesystem::perms::owner_all);
  // The script runs cat, so the sandbox needs it linked in.
  box.link_system("cat");
  box.env().set("NOTE", box.dir() / "note");
  box.env().set("NOTE_FOLDER", root + "/b");
  // Every run prints "package:data", so every file is non-empty, including the hidden one, which
  // gets it from -d.
  const Json r = test::call("zaxira", sorov("S1", root, "b"));
  EXPECT_EQ(r["javob"]["hammasi_ok"], true);
  // The settings file already held the new root when adb first ran.
  EXPECT_EQ((*json::parse_strict(test::read(box.dir() / "note.settings")))["zaxira_ildizi"], root);
  // The backup folder already existed when adb first ran.
  EXPECT_EQ(test::read(box.dir() / "note.folder"), "there\n");
}

TEST(Zaxira, EmptyAndFailedCapturesAreReportedByName) {
  World w;
  std::vector<std::string> bodies = good_answers();
  // With -u equal to the plain list and -d empty, the hidden file comes out empty, with zero
  // bytes.
  bodies[kAll] = bodies[kPlain];  // nothing removed for the user
  bodies[kDisabled] = "";         // and nothing disabled
  std::vector<Json> rules;
  for (size_t i = 0; i < kRuns.size(); ++i)
    rules.push_back(test::rule(on("S1", kRuns[i]), bodies[i]));
  // A run that exits 1 counts as zero bytes: neither its "partial" stdout nor its stderr is
  // written.
  rules[kSecure] = test::rule(on("S1", kRuns[kSecure]), "partial", 1, "boom");  // a failed run
  w.adb.scenario(Json{{"rules", rules}});
  // A stale file of a failed capture must be emptied, not kept.
  std::filesystem::create_directories(w.root + "/b");
  // Leftovers from an earlier backup into the same folder: the capture's file must be overwritten,
  // and an unrelated file left alone.
  test::write(w.root + "/b/sozlama-secure.txt", "stale");
  test::write(w.root + "/b/other.txt", "kept");

  // The root's trailing slash does not double up in the folder path, which is still root + "/b".
  const Json r = test::call("zaxira", sorov("S1", w.root + "/", "b"));
  const auto size = [&](Step run) { return static_cast<int>(bodies[run].size()); };
  // Zeros fall on the hidden file (index 4) and on sozlama-secure.txt (index 6).
  EXPECT_EQ(json::write_compact(r),
            answer(w.root + "/b", {size(kGetprop), size(kPlain), size(kUser), size(kSystem), 0,
                                   size(kSystemTable), 0, size(kGlobal), size(kLog)}));
  // The failed capture's file exists and is empty, rather than holding "stale".
  EXPECT_EQ(test::read(w.root + "/b/sozlama-secure.txt"), "");
  EXPECT_EQ(test::read(w.root + "/b/other.txt"), "kept");
}

// Without the shell protocol (Android 6 and older) adb ends 0 whatever the
// device did, and the error output comes in the output: the words, as the
// device's shell and tools print them (shared/notes/android.md), decide. The
// file keeps them; the row is not ok and the summary names it.
TEST(Zaxira, ACaptureAnsweredWithAnErrorIsNamedAndKept) {
  const std::string& head = test::kXatoBoshi;
  const std::string& tail = test::kXatoOxiri;
  const std::string& pm_down = test::kPmDown;
  const std::string& usage = test::kSettingsUsage;
  const struct {
    std::string name;
    std::map<Step, std::string> answers;  // in place of good_answers()
    std::vector<std::string> failed;      // the files not ok, in file order
    std::string xabar;                    // empty: the complete backup's
    // When a run behind the hidden file answers with error words, this holds the words expected in
    // place of package lines; for the -u and -d case, both texts appear one after the other.
    std::string hidden = kHidden;         // the hidden packages' file
  } cases[] = {
      {"data of every kind", {}, {}, ""},
      {"logcat without the right to read the log",
       {{kLog, test::kLogDenied}},
       {"jurnal-oldin.txt"},
       head + "jurnal-oldin.txt" + tail},
      {"an older logcat that names no tool",
       {{kLog, "Unable to open log device '/dev/log/main': No such file or directory\r\n"}},
       {"jurnal-oldin.txt"},
       head + "jurnal-oldin.txt" + tail},
      {"the package manager not running, every list",
       {{kPlain, pm_down},
        {kUser, pm_down},
        {kSystem, pm_down},
        {kAll, pm_down},
        {kDisabled, pm_down}},
       {"paketlar.txt", "paketlar-user.txt", "paketlar-tizim.txt", "paketlar-yashirin.txt"},
       head + "paketlar.txt, paketlar-user.txt, paketlar-tizim.txt, paketlar-yashirin.txt" + tail,
       pm_down},
      {"the plain list alone: the hidden set is made from it",
       {{kPlain, pm_down}},
       {"paketlar.txt", "paketlar-yashirin.txt"},
       head + "paketlar.txt, paketlar-yashirin.txt" + tail,
       pm_down},
      {"-u and -d, each with its own words",
       {{kAll, "/system/bin/sh: pm: not found\n"}, {kDisabled, "Killed\n"}},
       {"paketlar-yashirin.txt"},
       head + "paketlar-yashirin.txt" + tail,
       "/system/bin/sh: pm: not found\nKilled\n"},
      {"a list of words but no package line",
       {{kUser, "java.lang.NullPointerException\n\tat com.android.commands.pm.Pm.run\n"}},
       {"paketlar-user.txt"},
       head + "paketlar-user.txt" + tail},
      {"no settings program",
       {{kSystemTable, "/system/bin/sh: settings: not found\n"},
        {kSecure, "sh: 1: settings: not found\n"},
        {kGlobal, "/system/bin/sh: settings: inaccessible or not found\n"}},
       {"sozlama-system.txt", "sozlama-secure.txt", "sozlama-global.txt"},
       head + "sozlama-system.txt, sozlama-secure.txt, sozlama-global.txt" + tail},
      {"settings without list: its usage, alone or after its complaint",
       {{kSystemTable, usage}, {kSecure, "Invalid command: list\n" + usage}},
       {"sozlama-system.txt", "sozlama-secure.txt"},
       head + "sozlama-system.txt, sozlama-secure.txt" + tail},
      {"getprop missing, or not to be run",
       {{kGetprop, "/system/bin/sh: getprop: can't execute: Permission denied\n"},
        {kLog, "/system/bin/sh: logcat: not found\n"}},
       {"getprop.txt", "jurnal-oldin.txt"},
       head + "getprop.txt, jurnal-oldin.txt" + tail},
      {"an error beside an empty file",
       {{kGlobal, "Error: settings provider not found\n"}, {kLog, ""}},
       {"sozlama-global.txt", "jurnal-oldin.txt"},
       head + "sozlama-global.txt. Bo'sh chiqqan fayl(lar): jurnal-oldin.txt. Xato qaytargan yoki "
              "bo'sh fayl zaxira emas — sabab aniqlanmaguncha DAVOM ETMANG."},
      // Error words inside real data, or data after an error line, are data.
      {"error words among data",
       {{kGetprop, "[ro.x]: [not found]\nsh: 1: getprop: not found\n"},
        {kSystemTable, "note=Error: none\nx=Permission denied\n"},
        {kSecure, "usage=1\nusage: settings\n"},
        {kGlobal, "logcat: Unable to open log device '/dev/log/radio'\nadb_enabled=1\n"},
        {kLog,
         "E/Tag(12345): open: Permission denied\n"
         "01-01 00:00:00.000   1   1 E sh: settings: not found\n"}},
       {},
       ""},
  };
  // Each case gets a fresh World, so no file or adb call carries over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    std::vector<std::string> bodies = good_answers();
    // Only the runs named in the case differ from the good answers.
    for (const auto& [run, body] : c.answers) bodies[run] = body;
    std::vector<Json> rules;
    for (size_t i = 0; i < kRuns.size(); ++i) {
      rules.push_back(test::rule(on("S1", kRuns[i]), bodies[i]));
    }
    w.adb.scenario(Json{{"rules", rules}});

    const Json r = test::call("zaxira", sorov("S1", w.root, "b"));
    std::vector<std::string> files = bodies;
    files[kAll] = c.hidden;
    files.erase(files.begin() + kDisabled);
    Json rows = Json::array();
    for (size_t i = 0; i < kFiles.size(); ++i) {
      // A file answered with an error holds the error words exactly as the device gave them.
      EXPECT_EQ(test::read(w.root + "/b/" + kFiles[i]), files[i]) << kFiles[i];
      const bool failed = std::ranges::find(c.failed, kFiles[i]) != c.failed.end();
      // bayt is the real size even when the row is not ok, because the words were written.
      rows.push_back({{"nom", kFiles[i]}, {"bayt", files[i].size()}, {"ok", !failed}});
    }
    EXPECT_EQ(r, (Json{{"javob",
                        {{"papka", w.root + "/b"},
                         {"fayllar", rows},
                         {"hammasi_ok", c.failed.empty()},
                         {"xabar", c.xabar.empty() ? "Zaxira to'liq: 9 fayl, hammasi bo'sh emas."
                                                   : c.xabar}}}}));
    // Error answers stop nothing: all ten runs still happen, in order.
    EXPECT_EQ(w.adb.calls(), all_captures("S1"));
  }
}

TEST(Zaxira, BlankSerialStillMakesTheFolderSavesTheRootAndWritesNineEmptyFiles) {
  World w;
  // The request in array form, with a serial of only whitespace.
  const Json r = test::call("zaxira", Json{{"sorov", {" \t", w.root, "bo'sh"}}});
  const std::string papka = w.root + "/bo'sh";
  // Nine zero-byte rows, so every file is named in the incomplete-backup message.
  EXPECT_EQ(json::write_compact(r), answer(papka, std::vector<int>(9, 0)));
  for (const std::string& file : kFiles) {
    EXPECT_TRUE(std::filesystem::is_regular_file(papka + "/" + file)) << file;
  }
  // A blank serial means adb is never started.
  EXPECT_EQ(w.adb.calls(), Calls{});
  // The root is saved even though nothing was captured.
  EXPECT_EQ((*saved_settings(w.box))["zaxira_ildizi"], w.root);
}

// On a disk that is full after 16 KiB in a file, over an earlier backup of
// the same name: a capture that is not written is named with its reason, and
// neither a part of it nor the earlier backup's file is left in its place.
TEST(Zaxira, ACaptureThatIsNotWrittenIsNamedAndLeavesNoFile) {
  // Larger than the 16 KiB per-file limit set below, so a capture of this size cannot be written.
  constexpr int kBig = 64 * 1024;  // does not fit
  const std::string head = "🔴 ZAXIRA TO'LIQ EMAS. Yozilmagan fayl(lar): ";
  const std::string tail =
      ". Yozilmagan yoki bo'sh fayl zaxira emas — sabab aniqlanmaguncha DAVOM ETMANG.";
  const std::string not_found = "/system/bin/sh: settings: not found\n";
  const struct {
    std::string name;
    std::vector<int> sizes;  // of each file's capture, in file order
    std::string in_the_way;  // a folder where that capture's file should go
    std::string xabar;
    // When set, that file's capture is the "not found" text, so the row is written but not ok.
    std::string answered_not_found = "";  // a settings file whose capture failed so
  } cases[] = {
      {"the log is cut",
       {16, 16, 16, 16, 16, 16, 16, 16, kBig},
       "",
       head + "jurnal-oldin.txt (File too large (os error 27))" + tail},
      {"two cut beside an empty one",
       {16, 16, kBig, 16, 0, 16, 16, kBig, 16},
       "",
       head +
           "paketlar-user.txt, sozlama-global.txt (File too large (os error 27)). Bo'sh chiqqan "
           "fayl(lar): paketlar-yashirin.txt" +
           tail},
      {"each reason with its files",
       {16, 16, 16, 16, 16, 16, 16, 16, kBig},
       "getprop.txt",
       head +
           "getprop.txt (Is a directory (os error 21)); jurnal-oldin.txt (File too large (os "
           "error 27))" +
           tail},
      {"one cut beside one the device answered with an error",
       {16, 16, 16, 16, 16, 16, 16, 16, kBig},
       "",
       head + "jurnal-oldin.txt (File too large (os error 27)). Xato qaytargan fayl(lar): "
              "sozlama-system.txt. Yozilmagan, xato qaytargan yoki bo'sh fayl zaxira emas — sabab "
              "aniqlanmaguncha DAVOM ETMANG.",
       "sozlama-system.txt"},
  };
  // A capture of this size: a package list's lines are package lines. The
  // hidden packages' file is then the disabled list itself: -u lists no
  // package that the plain list lacks.
  const auto body = [](size_t file, int size) {
    // A size of 0 stands for an empty capture in every file.
    if (size == 0) return std::string();
    // Indices 1 to 4 are the package-list files; every other file is filled with 'd' bytes.
    if (file < 1 || file > 4) return std::string(size, 'd');
    // "package:" is 8 bytes and the newline 1, so the total equals size. For example, 16 gives
    // "package:ddddddd\n"; these files need a size of 0 or at least 9.
    return "package:" + std::string(size - 9, 'd') + "\n";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    const std::string papka = w.root + "/b";
    std::filesystem::create_directories(papka);
    std::vector<Json> rules;
    std::vector<std::string> left;            // what the folder must hold afterwards
    std::map<std::string, std::string> kept;  // and the captures written whole
    Json rows = Json::array();
    for (size_t i = 0; i < kFiles.size(); ++i) {
      const std::string& file = kFiles[i];
      std::string bytes = file == c.answered_not_found ? not_found : body(i, c.sizes[i]);
      const int size = static_cast<int>(bytes.size());
      // -u is answered with the plain list's own body, so it adds no hidden package, and the
      // hidden file is exactly what -d returns.
      if (i == 4) {
        rules.push_back(test::rule(on("S1", kRuns[kAll]), body(kPlain, c.sizes[kPlain])));
        rules.push_back(test::rule(on("S1", kRuns[kDisabled]), bytes));
      } else {
        // The shift by one skips kDisabled, since the hidden file's two runs are added above.
        rules.push_back(test::rule(on("S1", kRuns[i < 4 ? i : i + 1]), bytes));
      }
      if (file == c.in_the_way) {
        std::filesystem::create_directories(papka + "/" + file);
      } else {
        // Every other file starts with earlier content that must not survive, whether the new
        // capture is written or not.
        test::write(papka + "/" + file, "eski\n");
      }
      // A capture is written only if it fits under the limit and no folder sits at its path.
      const bool written = size < kBig && file != c.in_the_way;
      if (written) kept[file] = bytes;
      // The folder must hold the written files and any folder in the way; a cut capture leaves
      // nothing, not even "eski\n".
      if (written || file == c.in_the_way) left.push_back(file);
      // Unwritten captures report 0 bytes, and an error answer is written but not ok.
      rows.push_back({{"nom", file},
                      {"bayt", written ? size : 0},
                      {"ok", written && size > 0 && file != c.answered_not_found}});
    }
    w.adb.scenario(Json{{"rules", rules}});

    Json r;
    {
      // The limit lasts only for this block, so the checks below read files without it.
      test::FileSizeLimit full(16 * 1024);
      r = test::call("zaxira", sorov("S1", w.root, "b"));
    }
    EXPECT_EQ(r["javob"]["fayllar"], rows);
    EXPECT_EQ(r["javob"]["hammasi_ok"], false);
    EXPECT_EQ(r["javob"]["xabar"], c.xabar);
    std::sort(left.begin(), left.end());
    // Names are compared sorted, so the order the folder lists them in does not matter.
    EXPECT_EQ(test::names_in(papka), left);
    for (const auto& [file, bytes] : kept) EXPECT_EQ(test::read(papka + "/" + file), bytes) << file;
  }
}

TEST(Zaxira, AFailedSettingsWriteDoesNotStopTheBackup) {
  World w;
  // Every run prints the 12-byte "package:abc\n". -u adds nothing beyond the plain list, and -d
  // supplies the hidden file's 12 bytes.
  w.adb.scenario(Json{{"default", {{"stdout", "package:abc\n"}}}});
  const std::string blocker = w.box.dir() / "not-a-folder";
  test::write(blocker, "");
  // XDG_CONFIG_HOME is a regular file, so the settings directory cannot be created beneath it.
  w.box.env().set("XDG_CONFIG_HOME", blocker);
  const Json r = test::call("zaxira", sorov("S1", w.root, "n"));
  // Nine full 12-byte files and the complete-backup message: the settings failure does not appear
  // in the answer.
  EXPECT_EQ(json::write_compact(r), answer(w.root + "/n", std::vector<int>(9, 12)));
}

TEST(Zaxira, RefusalsLeaveNoFileAndNoSetting) {
  World w;
  const std::string file = w.box.dir() / "a-file";
  test::write(file, "x");
  const struct {
    std::string ildiz, nom, xato;
  } cases[] = {
      {"/no/such/root", " \u00A0 ",
       "Zaxira papkasi uchun nom kerak (masalan: byd-song-2026-08-05-01A123BB)."},
      {"  /no/such/root ", "n", "Zaxira ildizi topilmadi: /no/such/root"},
      {file, "n", "Papka yaratilmadi (" + file + "/n): Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xato);
    EXPECT_EQ(test::call("zaxira", sorov("S1", c.ildiz, c.nom)), (Json{{"xato", c.xato}}));
  }
  // No refusal writes the settings file, not even the case whose root exists.
  EXPECT_FALSE(std::filesystem::exists(w.box.settings_file()));
  // Each refusal comes before any adb run.
  EXPECT_EQ(w.adb.calls(), Calls{});
}

TEST(Zaxira, RequestDecoding) {
  World w;
  const std::string frame = "invalid args `sorov` for command `zaxira`: ";
  const struct {
    Json args;
    std::string reason;  // empty: accepted
  } cases[] = {
      {Json::object(), "command zaxira missing required key sorov"},
      {Json::array({Json{{"sorov", {"S", w.root, "n"}}}}),
       "command zaxira missing required key sorov"},
      {{{"sorov", "S"}}, "invalid type: string \"S\", expected struct ZaxiraSorov"},
      {{{"sorov", 5}}, "invalid type: integer `5`, expected struct ZaxiraSorov"},
      {{{"sorov", 2.5}}, "invalid type: floating point `2.5`, expected struct ZaxiraSorov"},
      {{{"sorov", nullptr}}, "invalid type: null, expected struct ZaxiraSorov"},
      {{{"sorov", true}}, "invalid type: boolean `true`, expected struct ZaxiraSorov"},
      {{{"sorov", {{"serial", 1}, {"ildiz", w.root}, {"nom", "n"}}}},
       "invalid type: integer `1`, expected a string"},
      {{{"sorov", {{"ildiz", w.root}, {"nom", "n"}}}}, "missing field `serial`"},
      {{{"sorov", {{"serial", "S"}, {"nom", "n"}}}}, "missing field `ildiz`"},
      {{{"sorov", {{"serial", "S"}, {"ildiz", w.root}, {"Nom", "n"}}}}, "missing field `nom`"},
      // Types are read first, in the order the keys stand; missing fields after.
      {{{"sorov", {{"nom", false}}}}, "invalid type: boolean `false`, expected a string"},
      {{{"sorov", {{"ildiz", w.root}, {"nom", {1}}, {"serial", 1}}}},
       "invalid type: sequence, expected a string"},
      {{{"sorov", Json::array()}}, "invalid length 0, expected struct ZaxiraSorov with 3 elements"},
      {{{"sorov", {"S"}}}, "invalid length 1, expected struct ZaxiraSorov with 3 elements"},
      {{{"sorov", Json::array({"S", w.root})}},
       "invalid length 2, expected struct ZaxiraSorov with 3 elements"},
      {{{"sorov", Json::array({"S", 2})}}, "invalid type: integer `2`, expected a string"},
      {{{"sorov", {"S", w.root, Json::object()}}}, "invalid type: map, expected a string"},
      {{{"sorov", {"S", w.root, "n", "x"}}}, "invalid length 4, expected fewer elements in array"},
      {{{"sorov", {"S", w.root, 3, "x"}}}, "invalid type: integer `3`, expected a string"},
      {{{"sorov", {{"serial", "S"}, {"ildiz", w.root}, {"nom", "n"}, {"extra", {{"a", 1}}}}}}, ""},
      {{{"sorov", {"S", w.root, "n"}}}, ""},
  };
  // Each refused request must answer with exactly the framed error and nothing else.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Json r = test::call("zaxira", c.args);
    if (c.reason.empty()) {
      ASSERT_TRUE(r.contains("javob")) << r.dump();
      // Unknown extra keys are ignored; both accepted forms back up into root + "/n".
      EXPECT_EQ(r["javob"]["papka"], w.root + "/n");
    } else {
      EXPECT_EQ(r, (Json{{"xato", frame + c.reason}}));
    }
  }
  // Only the two accepted requests ran anything.
  Calls expected = all_captures("S");
  const Calls once = expected;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(w.adb.calls(), expected);
}

}  // namespace
}  // namespace kelvor
