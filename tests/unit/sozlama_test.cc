/*
 * Tests the settings record: where its file lives, how it is read and written, and how the
 * dispatch program reports it back. Each case runs inside a fresh Sandbox, which points HOME and
 * the XDG folders into a temporary folder, so sozlama_yoli, sozlama_oqi and sozlama_yoz all act on
 * that folder's config/kelvor/sozlama.json. fields flattens a record into its five optional texts
 * so whole records compare with one EXPECT_EQ, and record builds one back. Reading after each
 * write checks that the two directions agree.
 */
#include "core/sozlama.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support.h"

namespace kelvor {
namespace {

using test::Sandbox;

using Fields = std::array<std::optional<std::string>, 5>;

// The order must match Sozlama's fields and the keys as written: adb_yoli, scrcpy_yoli,
// zaxira_ildizi, emulator_yoli, nusxa_id.
Fields fields(const Sozlama& s) {
  return {s.adb_yoli, s.scrcpy_yoli, s.zaxira_ildizi, s.emulator_yoli, s.nusxa_id};
}

// This uses aggregate initialisation, so f[0] lands in the first declared field, and reordering
// the struct would silently swap values here.
Sozlama record(const Fields& f) { return {f[0], f[1], f[2], f[3], f[4]}; }

constexpr std::nullopt_t kNone = std::nullopt;
// All five fields are absent, which is what every malformed or missing file must read as.
const Fields kEmpty{};

struct PathCase {
  std::optional<std::string> appdata, xdg, home;
  std::string want;
};

TEST(SozlamaYoli, PicksTheFirstVariableThatCountsAndJoinsWithSlashes) {
  // The cases show that APPDATA wins, then XDG_CONFIG_HOME, then HOME plus .config, then the
  // current folder. A set but empty APPDATA still counts and yields a relative path, a blank XDG
  // value counts too, and a value that is not valid UTF-8 is passed over as if unset. One trailing
  // slash on APPDATA is not doubled, while HOME's is kept, giving "h//.config".
  const PathCase cases[] = {
      {"/a", "/x", "/h", "/a/kelvor/sozlama.json"},
      {"/a/", kNone, kNone, "/a/kelvor/sozlama.json"},
      {"", "/x", "/h", "kelvor/sozlama.json"},
      {"\xff", "/x", "/h", "/x/kelvor/sozlama.json"},
      {kNone, "/x", "/h", "/x/kelvor/sozlama.json"},
      {kNone, " ", "/h", " /kelvor/sozlama.json"},
      {kNone, kNone, "h", "h/.config/kelvor/sozlama.json"},
      {kNone, kNone, "h/", "h//.config/kelvor/sozlama.json"},
      {kNone, "\xfe", "h", "h/.config/kelvor/sozlama.json"},
      {kNone, kNone, kNone, "./kelvor/sozlama.json"},
  };
  for (const auto& c : cases) {
    // EnvGuard restores all three variables when it leaves scope, so each case starts from exactly
    // the values it names and nothing leaks into the next case.
    test::EnvGuard env({{"APPDATA", c.appdata}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}});
    EXPECT_EQ(sozlama_yoli(), c.want);
  }
}

struct ReadCase {
  std::string name;
  std::string bytes;
  Fields want;
};

TEST(SozlamaOqi, ReadsOnlyWellFormedFilesAndElseGivesTheEmptySettings) {
  // Any fault anywhere rejects the whole file rather than keeping the good keys: a wrong value
  // type, a repeated field key, a byte-order mark, trailing text, a trailing comma or bad UTF-8
  // all give kEmpty. Unknown keys are skipped however deeply they nest and may repeat. An explicit
  // null equals an absent key. A bare array is accepted only with exactly five strings or nulls in
  // field order.
  const ReadCase cases[] = {
      {"object",
       R"({"adb_yoli":"/a","scrcpy_yoli":"/s","zaxira_ildizi":"/z",)"
       R"("emulator_yoli":"/e","nusxa_id":"0123456789abcdef"})",
       {"/a", "/s", "/z", "/e", "0123456789abcdef"}},
      {"any key order, missing keys absent",
       R"({"nusxa_id":"n","adb_yoli":null})",
       {kNone, kNone, kNone, kNone, "n"}},
      {"empty text differs from absent",
       R"({"zaxira_ildizi":"","adb_yoli":null})",
       {kNone, kNone, "", kNone, kNone}},
      {"texts kept untrimmed", R"({"adb_yoli":"  x  "})", {"  x  ", kNone, kNone, kNone, kNone}},
      {"escaped backslash",
       R"({"adb_yoli":"C:\\t\\adb"})",
       {"C:\\t\\adb", kNone, kNone, kNone, kNone}},
      {"unknown keys with nested values skipped",
       R"({"x":{"adb_yoli":5},"scrcpy_yoli":"/s","y":[1,[2]]})",
       {kNone, "/s", kNone, kNone, kNone}},
      {"unknown key twice is harmless",
       R"({"x":1,"x":2,"nusxa_id":"n"})",
       {kNone, kNone, kNone, kNone, "n"}},
      {"key compared case-sensitively", R"({"ADB_YOLI":"/a"})", kEmpty},
      {"white space around the value",
       " \t\r\n{\"adb_yoli\":\"/a\"} \n",
       {"/a", kNone, kNone, kNone, kNone}},
      {"array of five", R"([null,"/s","",null,"n"])", {kNone, "/s", "", kNone, "n"}},
      {"array of four", R"([null,"/s","",null])", kEmpty},
      {"array of six", R"([null,"/s","",null,"n",null])", kEmpty},
      {"array with a number", R"([null,"/s",1,null,"n"])", kEmpty},
      {"byte-order mark", "\xEF\xBB\xBF{\"adb_yoli\":\"/a\"}", kEmpty},
      {"field key twice, first null", R"({"adb_yoli":null,"nusxa_id":"n","adb_yoli":"/a"})",
       kEmpty},
      {"number value", R"({"adb_yoli":5,"nusxa_id":"n"})", kEmpty},
      {"boolean value", R"({"nusxa_id":"n","zaxira_ildizi":true})", kEmpty},
      {"object value", R"({"emulator_yoli":{}})", kEmpty},
      {"array value", R"({"emulator_yoli":["/e"]})", kEmpty},
      {"second object after the first", R"({"adb_yoli":"/a"}{})", kEmpty},
      {"text after the value", R"({"adb_yoli":"/a"} x)", kEmpty},
      {"trailing comma", R"({"adb_yoli":"/a",})", kEmpty},
      {"comment", "{\"adb_yoli\":\"/a\"} // c", kEmpty},
      {"invalid UTF-8", "{\"adb_yoli\":\"/a\xff\"}", kEmpty},
      {"top-level text", R"("/a")", kEmpty},
      {"top-level null", "null", kEmpty},
      {"empty file", "", kEmpty},
  };
  for (const auto& c : cases) {
    // A new Sandbox per case keeps one case's file from being read by the next.
    Sandbox sb;
    // The config/kelvor folder does not exist in a fresh sandbox, so it is made before the file is
    // written.
    std::filesystem::create_directories(std::filesystem::path(sb.settings_file()).parent_path());
    test::write(sb.settings_file(), c.bytes);
    EXPECT_EQ(fields(sozlama_oqi()), c.want) << c.name;
  }
}

TEST(SozlamaOqi, MissingOrUnreadableFileGivesTheEmptySettings) {
  Sandbox sb;
  // First there is no file at all, then a folder stands at the file's path and cannot be read as a
  // file.
  EXPECT_EQ(fields(sozlama_oqi()), kEmpty);
  std::filesystem::create_directories(sb.settings_file());
  EXPECT_EQ(fields(sozlama_oqi()), kEmpty);
}

struct WriteCase {
  Fields record;
  std::string want;
};

TEST(SozlamaYoz, WritesSevenLinesWithTheChannelsEscaping) {
  const WriteCase cases[] = {
      {{kNone, kNone, kNone, kNone, "0123456789abcdef"},
       "{\n  \"adb_yoli\": null,\n  \"scrcpy_yoli\": null,\n  \"zaxira_ildizi\": null,\n"
       "  \"emulator_yoli\": null,\n  \"nusxa_id\": \"0123456789abcdef\"\n}"},
      {{"C:\\t\\adb.exe", "", "/z/ö — «x» 🚗", "a\"b\n\t\x01\x7f", kNone},
       "{\n  \"adb_yoli\": \"C:\\\\t\\\\adb.exe\",\n  \"scrcpy_yoli\": \"\",\n"
       "  \"zaxira_ildizi\": \"/z/ö — «x» 🚗\",\n  \"emulator_yoli\": \"a\\\"b\\n\\t\\u0001\x7f\",\n"
       "  \"nusxa_id\": null\n}"},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    ASSERT_TRUE(sozlama_yoz(record(c.record)).has_value());
    EXPECT_EQ(test::read(sb.settings_file()), c.want);
    // Reading back must yield the same record, so anything the writer escapes the reader must
    // undo.
    EXPECT_EQ(fields(sozlama_oqi()), c.record);
  }
}

TEST(SozlamaYoz, ReplacesABrokenFileAndLeavesNoTemporaryFileBehind) {
  Sandbox sb;
  std::filesystem::create_directories(sb.dir() / "config/kelvor");
  // A file that fails to parse must not stop the write; it is simply replaced.
  test::write(sb.settings_file(), "{broken");
  ASSERT_TRUE(sozlama_yoz(record({"/a", kNone, kNone, kNone, kNone})).has_value());
  EXPECT_EQ(fields(sozlama_oqi()), (Fields{"/a", kNone, kNone, kNone, kNone}));
  // Only the settings file remains, so nothing the write used along the way is left in the folder.
  EXPECT_EQ(test::names_in(sb.dir() / "config/kelvor"), std::vector<std::string>{"sozlama.json"});
}

// Saved over, a settings file keeps its mode; a link in its place (a
// settings file kept with the user's other ones) is kept, and the file it
// names is the one replaced.
TEST(SozlamaYoz, KeepsTheFilesModeAndALinkInItsPlace) {
  const struct {
    std::string name;
    std::optional<std::string> link;  // to the file, from the settings folder
    mode_t mode;
  } cases[] = {
      {"a file only its owner reads", kNone, 0600},
      {"a file its group reads", kNone, 0640},
      {"a link to a file kept elsewhere", "../../dotfiles/kelvor.json", 0600},
  };
  const std::string want =
      "{\n  \"adb_yoli\": \"/a\",\n  \"scrcpy_yoli\": null,\n  \"zaxira_ildizi\": null,\n"
      "  \"emulator_yoli\": null,\n  \"nusxa_id\": null\n}";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    const std::string folder = sb.dir() / "config/kelvor";
    // For the link case the real file sits at config/kelvor/../../dotfiles/kelvor.json, which is
    // the sandbox's dotfiles folder. The settings path becomes a relative link to it.
    const std::string file = c.link ? folder + "/" + *c.link : sb.settings_file();
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    test::write(file, "{broken");
    // The mode is set explicitly so the umask does not decide the starting mode.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.link) std::filesystem::create_symlink(*c.link, sb.settings_file());

    ASSERT_TRUE(sozlama_yoz(record({"/a", kNone, kNone, kNone, kNone})).has_value());
    EXPECT_TRUE(test::holds(file, want));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the permission bits are compared, masking off the file-type bits that stat also
    // reports.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(std::filesystem::is_symlink(sb.settings_file()), c.link.has_value());
    if (c.link) {
      std::error_code ec;
      EXPECT_EQ(std::filesystem::read_symlink(sb.settings_file(), ec), *c.link);
      // Nothing else sits beside the target either, so no leftover appears in the folder that
      // really holds the file.
      EXPECT_EQ(test::names_in(sb.dir() / "dotfiles"), std::vector<std::string>{"kelvor.json"});
    }
    EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"sozlama.json"});
  }
}

TEST(SozlamaYoz, ReportsTheFolderAndTheFileFailure) {
  {
    // A plain file stands where the config folder should be, so making config/kelvor fails with
    // ENOTDIR and the message names the folder step.
    Sandbox sb;
    test::write(sb.dir() / "plain", "");
    sb.env().set("XDG_CONFIG_HOME", sb.dir() / "plain");
    auto r = sozlama_yoz(record({"/a", kNone, kNone, kNone, kNone}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Papka yaratilmadi: Not a directory (os error 20)");
  }
  {
    Sandbox sb;
    // A non-empty folder occupies the settings path, so the folder step passes and the file step
    // fails with EISDIR. The folder is left exactly as it was.
    std::filesystem::create_directories(sb.settings_file() + "/inner");
    auto r = sozlama_yoz(record({"/a", kNone, kNone, kNone, kNone}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Sozlama saqlanmadi: Is a directory (os error 21)");
    EXPECT_EQ(test::names_in(sb.dir() / "config/kelvor"), std::vector<std::string>{"sozlama.json"});
  }
}

TEST(ZaxiraIldiziniOq, AnswersTheStoredRootOrTheEmptyText) {
  struct Case {
    std::optional<std::string> file;
    Json want;
  };
  // A duplicate key makes the file unreadable, so the answer is empty text, the same as having no
  // file. A stored root is passed on untrimmed.
  const Case cases[] = {
      {kNone, ""},
      {R"({"zaxira_ildizi":null,"adb_yoli":"/a"})", ""},
      {R"({"zaxira_ildizi":""})", ""},
      {R"({"zaxira_ildizi":" D:\\zaxira\\ "})", " D:\\zaxira\\ "},
      {R"({"zaxira_ildizi":"/z","zaxira_ildizi":"/y"})", ""},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    if (c.file) {
      std::filesystem::create_directories(sb.dir() / "config/kelvor");
      test::write(sb.settings_file(), *c.file);
    }
    // This runs the dispatch program with the command and expects its single JSON reply.
    EXPECT_EQ(test::call("zaxira_ildizini_oq"), (Json{{"javob", c.want}}));
    // Reading never creates or rewrites the file; a missing file reads as empty text here too.
    EXPECT_EQ(test::read(sb.settings_file()), c.file.value_or(""));
  }
}

}  // namespace
}  // namespace kelvor
