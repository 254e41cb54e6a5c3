// The device backup through kelvor-dispatch against a fake adb.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/json.h"
#include "support.h"

namespace kelvor {
namespace {

using Calls = std::vector<std::vector<std::string>>;

const std::vector<std::pair<std::string, std::vector<std::string>>> kCaptures = {
    {"getprop.txt", {"shell", "getprop"}},
    {"paketlar.txt", {"shell", "pm", "list", "packages"}},
    {"paketlar-user.txt", {"shell", "pm", "list", "packages", "-3"}},
    {"paketlar-tizim.txt", {"shell", "pm", "list", "packages", "-s"}},
    {"paketlar-yashirin.txt", {"shell", "pm", "list", "packages", "-d"}},
    {"sozlama-system.txt", {"shell", "settings", "list", "system"}},
    {"sozlama-secure.txt", {"shell", "settings", "list", "secure"}},
    {"sozlama-global.txt", {"shell", "settings", "list", "global"}},
    {"jurnal-oldin.txt", {"logcat", "-d"}},
};

std::vector<std::string> on(const std::string& serial, std::vector<std::string> args) {
  args.insert(args.begin(), {"-s", serial});
  return args;
}

Calls all_captures(const std::string& serial) {
  Calls out;
  for (const auto& [file, args] : kCaptures) out.push_back(on(serial, args));
  return out;
}

// The answer for a backup whose files have these sizes, in capture order.
std::string answer(const std::string& papka, const std::vector<int>& sizes) {
  std::string rows, empty;
  for (size_t i = 0; i < kCaptures.size(); ++i) {
    const std::string& name = kCaptures[i].first;
    if (!rows.empty()) rows += ",";
    rows += "{\"nom\":\"" + name + "\",\"bayt\":" + std::to_string(sizes[i]) +
            ",\"ok\":" + (sizes[i] > 0 ? "true" : "false") + "}";
    if (sizes[i] == 0) empty += (empty.empty() ? "" : ", ") + name;
  }
  const std::string xabar =
      empty.empty() ? "Zaxira to'liq: 9 fayl, hammasi bo'sh emas."
                    : "🔴 ZAXIRA TO'LIQ EMAS. Bo'sh chiqqan fayl(lar): " + empty +
                          ". Bo'sh fayl zaxira emas — sabab aniqlanmaguncha DAVOM ETMANG.";
  return "{\"javob\":{\"papka\":\"" + papka + "\",\"fayllar\":[" + rows +
         "],\"hammasi_ok\":" + (empty.empty() ? "true" : "false") + ",\"xabar\":\"" + xabar +
         "\"}}";
}

Json sorov(const std::string& serial, const std::string& ildiz, const std::string& nom) {
  return Json{{"sorov", {{"serial", serial}, {"ildiz", ildiz}, {"nom", nom}}}};
}

std::optional<Json> saved_settings(const test::Sandbox& box) {
  return json::parse_strict(test::read(box.settings_file()));
}

struct World {
  test::Sandbox box;
  std::string root = box.dir() / "zaxiralar";
  test::FakeTool adb{box.bin(), "adb"};
  World() { std::filesystem::create_directories(root); }
};

TEST(Zaxira, EveryCaptureIsWrittenExactlyAsAdbGaveIt) {
  World w;
  // Saved fields other than the root must survive the backup's write.
  std::filesystem::create_directories(w.box.dir() / "config/kelvor");
  test::write(w.box.settings_file(),
              R"({"adb_yoli":"/opt/adb","scrcpy_yoli":null,"zaxira_ildizi":"/old",)"
              R"("emulator_yoli":"","nusxa_id":"0123456789abcdef"})");
  const std::vector<std::string> bodies = {
      "[ro.x]: [\xEF\xBF\xBD\xEF\xBF\xBD]\r\n",  // from invalid bytes, see the rule below
      "package:a\npackage:b\n",
      "package:a\n",
      "package:b\n",
      "\n",  // one line break is one byte: not empty
      "  trailing  \n\n",
      "x=1",
      "y=2\r\n",
      "--------- beginning of main\nlog line\n",
  };
  std::vector<Json> rules;
  for (size_t i = 0; i < kCaptures.size(); ++i) {
    rules.push_back(test::rule(on("S1 ", kCaptures[i].second), bodies[i], 0, "warning\n"));
  }
  rules[0].erase("stdout");
  rules[0]["stdout_b64"] = "W3JvLnhdOiBb/8NdDQo=";  // "[ro.x]: [\xff\xc3]\r\n"
  w.adb.scenario(Json{{"rules", rules}, {"default", {{"exit", 1}, {"stderr", "unexpected"}}}});

  const auto out = test::dispatch(
      {Json{{"buyruq", "zaxira"}, {"args", sorov("S1 ", " " + w.root + "\t", " b1 ")}}});
  ASSERT_EQ(out.size(), 1u);
  const std::string papka = w.root + "/b1";
  std::vector<int> sizes;
  for (size_t i = 0; i < kCaptures.size(); ++i) {
    EXPECT_EQ(test::read(papka + "/" + kCaptures[i].first), bodies[i]) << kCaptures[i].first;
    sizes.push_back(static_cast<int>(bodies[i].size()));
  }
  EXPECT_EQ(json::write_compact(out[0]), answer(papka, sizes));
  EXPECT_EQ(w.adb.calls(), all_captures("S1 "));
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
  test::write(adb,
              "#!/bin/sh\n"
              "if [ ! -e \"$NOTE.settings\" ]; then\n"
              "  cat \"$XDG_CONFIG_HOME/kelvor/sozlama.json\" > \"$NOTE.settings\"\n"
              "  [ -d \"$NOTE_FOLDER\" ] && echo there > \"$NOTE.folder\"\n"
              "fi\n"
              "echo data\n");
  std::filesystem::permissions(adb, std::filesystem::perms::owner_all);
  box.link_system("cat");
  box.env().set("NOTE", box.dir() / "note");
  box.env().set("NOTE_FOLDER", root + "/b");
  const Json r = test::call("zaxira", sorov("S1", root, "b"));
  EXPECT_EQ(r["javob"]["hammasi_ok"], true);
  EXPECT_EQ((*json::parse_strict(test::read(box.dir() / "note.settings")))["zaxira_ildizi"], root);
  EXPECT_EQ(test::read(box.dir() / "note.folder"), "there\n");
}

TEST(Zaxira, EmptyAndFailedCapturesAreReportedByName) {
  World w;
  std::vector<Json> rules;
  for (const auto& [file, args] : kCaptures) rules.push_back(test::rule(on("S1", args), "data\n"));
  rules[4] = test::rule(on("S1", kCaptures[4].second), "");                    // nothing disabled
  rules[6] = test::rule(on("S1", kCaptures[6].second), "partial", 1, "boom");  // a failed run
  w.adb.scenario(Json{{"rules", rules}});
  // A stale file of a failed capture must be emptied, not kept.
  std::filesystem::create_directories(w.root + "/b");
  test::write(w.root + "/b/sozlama-secure.txt", "stale");
  test::write(w.root + "/b/other.txt", "kept");

  const Json r = test::call("zaxira", sorov("S1", w.root + "/", "b"));
  EXPECT_EQ(json::write_compact(r), answer(w.root + "/b", {5, 5, 5, 5, 0, 5, 0, 5, 5}));
  EXPECT_EQ(test::read(w.root + "/b/sozlama-secure.txt"), "");
  EXPECT_EQ(test::read(w.root + "/b/other.txt"), "kept");
}

TEST(Zaxira, BlankSerialStillMakesTheFolderSavesTheRootAndWritesNineEmptyFiles) {
  World w;
  const Json r = test::call("zaxira", Json{{"sorov", {" \t", w.root, "bo'sh"}}});
  const std::string papka = w.root + "/bo'sh";
  EXPECT_EQ(json::write_compact(r), answer(papka, std::vector<int>(9, 0)));
  for (const auto& [file, args] : kCaptures) {
    EXPECT_TRUE(std::filesystem::is_regular_file(papka + "/" + file)) << file;
  }
  EXPECT_EQ(w.adb.calls(), Calls{});
  EXPECT_EQ((*saved_settings(w.box))["zaxira_ildizi"], w.root);
}

// On a disk that is full after 16 KiB in a file, over an earlier backup of
// the same name: a capture that is not written is named with its reason, and
// neither a part of it nor the earlier backup's file is left in its place.
TEST(Zaxira, ACaptureThatIsNotWrittenIsNamedAndLeavesNoFile) {
  constexpr int kBig = 64 * 1024;  // does not fit
  const std::string head = "🔴 ZAXIRA TO'LIQ EMAS. Yozilmagan fayl(lar): ";
  const std::string tail =
      ". Yozilmagan yoki bo'sh fayl zaxira emas — sabab aniqlanmaguncha DAVOM ETMANG.";
  const struct {
    std::string name;
    std::vector<int> sizes;  // of each capture's output, in capture order
    std::string in_the_way;  // a folder where that capture's file should go
    std::string xabar;
  } cases[] = {
      {"the log is cut",
       {5, 5, 5, 5, 5, 5, 5, 5, kBig},
       "",
       head + "jurnal-oldin.txt (File too large (os error 27))" + tail},
      {"two cut beside an empty one",
       {5, 5, kBig, 5, 0, 5, 5, kBig, 5},
       "",
       head +
           "paketlar-user.txt, sozlama-global.txt (File too large (os error 27)). Bo'sh chiqqan "
           "fayl(lar): paketlar-yashirin.txt" +
           tail},
      {"each reason with its files",
       {5, 5, 5, 5, 5, 5, 5, 5, kBig},
       "getprop.txt",
       head +
           "getprop.txt (Is a directory (os error 21)); jurnal-oldin.txt (File too large (os "
           "error 27))" +
           tail},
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
    for (size_t i = 0; i < kCaptures.size(); ++i) {
      const std::string& file = kCaptures[i].first;
      const int size = c.sizes[i];
      rules.push_back(test::rule(on("S1", kCaptures[i].second), std::string(size, 'd')));
      if (file == c.in_the_way) {
        std::filesystem::create_directories(papka + "/" + file);
      } else {
        test::write(papka + "/" + file, "eski\n");
      }
      const bool written = size < kBig && file != c.in_the_way;
      if (written) kept[file] = std::string(size, 'd');
      if (written || file == c.in_the_way) left.push_back(file);
      rows.push_back({{"nom", file}, {"bayt", written ? size : 0}, {"ok", written && size > 0}});
    }
    w.adb.scenario(Json{{"rules", rules}});

    Json r;
    {
      test::FileSizeLimit full(16 * 1024);
      r = test::call("zaxira", sorov("S1", w.root, "b"));
    }
    EXPECT_EQ(r["javob"]["fayllar"], rows);
    EXPECT_EQ(r["javob"]["hammasi_ok"], false);
    EXPECT_EQ(r["javob"]["xabar"], c.xabar);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(test::names_in(papka), left);
    for (const auto& [file, bytes] : kept) EXPECT_EQ(test::read(papka + "/" + file), bytes) << file;
  }
}

TEST(Zaxira, AFailedSettingsWriteDoesNotStopTheBackup) {
  World w;
  w.adb.scenario(Json{{"default", {{"stdout", "abc"}}}});
  const std::string blocker = w.box.dir() / "not-a-folder";
  test::write(blocker, "");
  w.box.env().set("XDG_CONFIG_HOME", blocker);
  const Json r = test::call("zaxira", sorov("S1", w.root, "n"));
  EXPECT_EQ(json::write_compact(r), answer(w.root + "/n", std::vector<int>(9, 3)));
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
  EXPECT_FALSE(std::filesystem::exists(w.box.settings_file()));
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Json r = test::call("zaxira", c.args);
    if (c.reason.empty()) {
      ASSERT_TRUE(r.contains("javob")) << r.dump();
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
