/*
 * Tests how the adb, scrcpy and emulator paths are found, how tools are run and how their status
 * and saved paths are reported. Every case builds a fresh Sandbox, installs FakeTools and settings
 * in it, then either calls the search functions in-process or drives kelvor-dispatch with JSON
 * requests and compares the answers exactly. The search tests pin which candidate wins in which
 * order, with its source text (manba), and that a search leaves the settings file untouched.
 * FakeTool records each run's arguments, so tests also check how often a tool ran and with what.
 */
#include "core/vosita.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/adb.h"
#include "core/sozlama.h"
#include "core/topish.h"
#include "support.h"

namespace kelvor {
namespace {

using test::FakeTool;
using test::Sandbox;

// Appended to every adb start failure; the expected texts below add it after the start error.
const std::string kStartAdvice =
    "\n\nYechim: platform-tools ni PATH ga qo'shing yoki KELVOR_ADB muhit o'zgaruvchisiga "
    "adb.exe to'liq yo'lini bering.";

// Runs the test body inside a folder so that relative candidates resolve there.
class InFolder {
 public:
  // The old folder is taken before moving, so the destructor can return to it; the target is
  // created first, with parents, so a case may name a folder that does not yet exist.
  explicit InFolder(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// ASSERT_TRUE here only leaves this helper, not the calling test; a failed write is still recorded
// as a failure.
void save(const Sozlama& s) { ASSERT_TRUE(sozlama_yoz(s).has_value()); }

// Saves settings holding just the one field pointed to; every other field keeps its default.
void save(std::optional<std::string> Sozlama::*field, const std::string& value) {
  Sozlama s;
  s.*field = value;
  save(s);
}

// A scenario whose default rule prints out on standard output, answering any arguments the same
// way.
Json version_tool(std::string out) { return {{"default", {{"stdout", std::move(out)}}}}; }

// A case arranges its world inside the sandbox and gives what the search must find.
struct DiscoveryCase {
  std::string name;
  // Its FakeTools may go out of scope when it returns: FakeTool holds only a path and declares no
  // destructor, so the installed files stay for the search.
  std::function<VositaYoli(Sandbox&)> arrange;
};

void run_discovery(const std::vector<DiscoveryCase>& cases, VositaYoli (*search)()) {
  for (const auto& c : cases) {
    Sandbox sb;
    // Declared after the Sandbox, so it is destroyed first and leaves the folder before the
    // temporary folder is removed; relative answers such as "Android/Sdk/platform-tools/adb"
    // resolve under sb/work.
    InFolder here(sb.dir() / "work");
    const VositaYoli want = c.arrange(sb);
    // Read before the search so that the check after it proves a search only reads the settings,
    // byte for byte.
    const std::string settings_before = test::read(sb.settings_file());
    const VositaYoli got = search();
    EXPECT_EQ(got.yol, want.yol) << c.name;
    EXPECT_EQ(got.manba, want.manba) << c.name;
    EXPECT_EQ(test::read(sb.settings_file()), settings_before) << c.name;
  }
}

// Order: saved setting, then KELVOR_ADB, then the SDK under LOCALAPPDATA, and last a bare "adb"
// left to the program search.
TEST(AdbTop, TriesSavedValueVariableAndSdkInOrder) {
  const std::vector<DiscoveryCase> cases = {
      {"saved value wins",
       [](Sandbox& sb) {
         FakeTool saved(sb.dir() / "s", "adb"), env(sb.dir() / "e", "adb");
         save(&Sozlama::adb_yoli, saved.path());
         sb.env().set("KELVOR_ADB", env.path());
         return VositaYoli{saved.path(), "saqlangan sozlama"};
       }},
      {"blank saved value skipped",
       [](Sandbox& sb) {
         FakeTool env(sb.dir() / "e", "adb");
         save(&Sozlama::adb_yoli, " \t ");
         sb.env().set("KELVOR_ADB", env.path());
         return VositaYoli{env.path(), "KELVOR_ADB"};
       }},
      {"saved value tested and returned with its trailing space",
       [](Sandbox& sb) {
         // The file is literally named "adb " with a trailing space: only the blank check trims,
         // so the saved value is tested and returned as written.
         FakeTool saved(sb.dir() / "s", "adb ");
         save(&Sozlama::adb_yoli, saved.path());
         return VositaYoli{saved.path(), "saqlangan sozlama"};
       }},
      {"saved value that no longer exists falls through",
       [](Sandbox& sb) {
         FakeTool sdk(sb.dir() / "lad/Android/Sdk/platform-tools", "adb");
         save(&Sozlama::adb_yoli, sb.dir() / "gone/adb");
         sb.env().set("KELVOR_ADB", sb.dir() / "gone/too");
         sb.env().set("LOCALAPPDATA", sb.dir() / "lad");
         return VositaYoli{sdk.path(), "Android SDK"};
       }},
      {"saved folder counts",
       [](Sandbox& sb) {
         // A folder is accepted as a saved value: the test only needs the path to exist.
         save(&Sozlama::adb_yoli, sb.dir().path());
         return VositaYoli{sb.dir().path(), "saqlangan sozlama"};
       }},
      {"blank variable skipped",
       [](Sandbox& sb) {
         FakeTool sdk(sb.dir() / "lad/Android/Sdk/platform-tools", "adb");
         sb.env().set("KELVOR_ADB", "  ");
         sb.env().set("LOCALAPPDATA", sb.dir() / "lad/");
         return VositaYoli{sdk.path(), "Android SDK"};
       }},
      {"empty LOCALAPPDATA is the working folder",
       [](Sandbox& sb) {
         FakeTool sdk(sb.dir() / "work/Android/Sdk/platform-tools", "adb");
         sb.env().set("LOCALAPPDATA", "");
         // With LOCALAPPDATA empty, the SDK path is relative to the working folder and is returned
         // relative, not made absolute.
         return VositaYoli{"Android/Sdk/platform-tools/adb", "Android SDK"};
       }},
      {"SDK folder without adb",
       [](Sandbox& sb) {
         std::filesystem::create_directories(sb.dir() / "lad/Android/Sdk/platform-tools");
         sb.env().set("LOCALAPPDATA", sb.dir() / "lad");
         // An SDK folder lacking adb falls through to bare "adb" with source "PATH", even though
         // no adb is on PATH: that last step is not checked.
         return VositaYoli{"adb", "PATH"};
       }},
      {"a tool on PATH is left to the program search",
       [](Sandbox& sb) {
         FakeTool on_path(sb.bin(), "adb");
         // Even with adb in bin(), the answer is the bare name, not bin()'s full path.
         return VositaYoli{"adb", "PATH"};
       }},
  };
  run_discovery(cases, adb_top);
}

// Order: saved setting, KELVOR_SCRCPY, then beside adb (its own folder, a scrcpy folder inside it,
// then the folder above), then PATH.
TEST(ScrcpyTop, LooksBesideAdbAfterTheVariables) {
  const std::vector<DiscoveryCase> cases = {
      {"saved value wins",
       [](Sandbox& sb) {
         FakeTool saved(sb.dir() / "s", "scrcpy"), env(sb.dir() / "e", "scrcpy");
         save(&Sozlama::scrcpy_yoli, saved.path());
         sb.env().set("KELVOR_SCRCPY", env.path());
         return VositaYoli{saved.path(), "saqlangan sozlama"};
       }},
      {"variable after a blank saved value",
       [](Sandbox& sb) {
         FakeTool env(sb.dir() / "e", "scrcpy");
         save(&Sozlama::scrcpy_yoli, "");
         sb.env().set("KELVOR_SCRCPY", env.path());
         return VositaYoli{env.path(), "KELVOR_SCRCPY"};
       }},
      {"SDK folder above adb's folder",
       [](Sandbox& sb) {
         // adb sits in sdk/platform-tools, so the folder above it is sdk, and sdk/scrcpy/scrcpy is
         // found there.
         FakeTool adb(sb.dir() / "sdk/platform-tools", "adb");
         FakeTool scrcpy(sb.dir() / "sdk/scrcpy", "scrcpy");
         sb.env().set("KELVOR_ADB", adb.path());
         return VositaYoli{scrcpy.path(), "adb yonida"};
       }},
      {"file beside adb before the SDK folder",
       [](Sandbox& sb) {
         FakeTool adb(sb.dir() / "sdk/platform-tools", "adb");
         FakeTool beside(sb.dir() / "sdk/platform-tools", "scrcpy");
         FakeTool above(sb.dir() / "sdk/scrcpy", "scrcpy");
         save(&Sozlama::adb_yoli, adb.path());
         return VositaYoli{beside.path(), "adb yonida"};
       }},
      {"the tool inside a scrcpy folder beside adb, not the folder",
       [](Sandbox& sb) {
         FakeTool adb(sb.dir() / "sdk/platform-tools", "adb");
         // Here platform-tools/scrcpy is a folder; the search looks inside it and takes its tool
         // before trying the folder above adb.
         FakeTool inside(sb.dir() / "sdk/platform-tools/scrcpy", "scrcpy");
         FakeTool above(sb.dir() / "sdk/scrcpy", "scrcpy");
         sb.env().set("KELVOR_ADB", adb.path());
         return VositaYoli{inside.path(), "adb yonida"};
       }},
      {"bare adb: beside it is the working folder",
       [](Sandbox& sb) {
         // A bare "adb" means adb's folder is the working folder, so a scrcpy there is returned as
         // the relative "scrcpy".
         FakeTool here(sb.dir() / "work", "scrcpy");
         return VositaYoli{"scrcpy", "adb yonida"};
       }},
      {"bare adb: a scrcpy folder in the working folder",
       [](Sandbox& sb) {
         FakeTool here(sb.dir() / "work/scrcpy", "scrcpy");
         return VositaYoli{"scrcpy/scrcpy", "adb yonida"};
       }},
      {"bare adb has no folder above",
       [](Sandbox& sb) {
         // sb/scrcpy is the folder above the working folder, yet it is skipped because a bare adb
         // gives no folder to climb from.
         FakeTool above(sb.dir() / "scrcpy", "scrcpy");
         FakeTool on_path(sb.bin(), "scrcpy");
         return VositaYoli{"scrcpy", "PATH"};
       }},
  };
  run_discovery(cases, scrcpy_top);
}

// Order: saved setting, KELVOR_EMULATOR, the SDK above adb's folder, ANDROID_SDK_ROOT,
// ANDROID_HOME, the LOCALAPPDATA SDK, then PATH.
TEST(EmulatorTop, LooksInTheSdkAboveAdbThenTheSdkVariables) {
  const std::vector<DiscoveryCase> cases = {
      {"saved value wins",
       [](Sandbox& sb) {
         FakeTool saved(sb.dir() / "s", "emulator"), env(sb.dir() / "e", "emulator");
         save(&Sozlama::emulator_yoli, saved.path());
         sb.env().set("KELVOR_EMULATOR", env.path());
         return VositaYoli{saved.path(), "saqlangan sozlama"};
       }},
      {"variable",
       [](Sandbox& sb) {
         FakeTool env(sb.dir() / "e", "emulator");
         sb.env().set("KELVOR_EMULATOR", env.path());
         return VositaYoli{env.path(), "KELVOR_EMULATOR"};
       }},
      {"SDK above adb before ANDROID_SDK_ROOT",
       [](Sandbox& sb) {
         FakeTool adb(sb.dir() / "sdk/platform-tools", "adb");
         FakeTool emu(sb.dir() / "sdk/emulator", "emulator");
         FakeTool root(sb.dir() / "root/emulator", "emulator");
         sb.env().set("KELVOR_ADB", adb.path());
         sb.env().set("ANDROID_SDK_ROOT", sb.dir() / "root");
         return VositaYoli{emu.path(), "Android SDK"};
       }},
      {"ANDROID_SDK_ROOT",
       [](Sandbox& sb) {
         FakeTool root(sb.dir() / "root/emulator", "emulator");
         FakeTool home(sb.dir() / "home/emulator", "emulator");
         sb.env().set("ANDROID_SDK_ROOT", sb.dir() / "root");
         sb.env().set("ANDROID_HOME", sb.dir() / "home");
         return VositaYoli{root.path(), "ANDROID_SDK_ROOT"};
       }},
      {"ANDROID_HOME when ANDROID_SDK_ROOT lacks the emulator",
       [](Sandbox& sb) {
         FakeTool home(sb.dir() / "home/emulator", "emulator");
         // ANDROID_SDK_ROOT points at a real folder with no emulator inside, so the search moves
         // on to ANDROID_HOME.
         sb.env().set("ANDROID_SDK_ROOT", sb.dir() / "work");
         sb.env().set("ANDROID_HOME", sb.dir() / "home");
         return VositaYoli{home.path(), "ANDROID_HOME"};
       }},
      {"LOCALAPPDATA SDK without adb",
       [](Sandbox& sb) {
         FakeTool emu(sb.dir() / "lad/Android/Sdk/emulator", "emulator");
         sb.env().set("LOCALAPPDATA", sb.dir() / "lad");
         return VositaYoli{emu.path(), "LOCALAPPDATA SDK"};
       }},
      {"LOCALAPPDATA SDK with adb is found above adb",
       [](Sandbox& sb) {
         // Here adb is found first in the LOCALAPPDATA SDK, so the emulator is reached through the
         // SDK-above-adb rule and reported as "Android SDK", not "LOCALAPPDATA SDK".
         FakeTool adb(sb.dir() / "lad/Android/Sdk/platform-tools", "adb");
         FakeTool emu(sb.dir() / "lad/Android/Sdk/emulator", "emulator");
         sb.env().set("LOCALAPPDATA", sb.dir() / "lad");
         return VositaYoli{emu.path(), "Android SDK"};
       }},
      {"bare adb skips the SDK rule; an empty variable is the working folder",
       [](Sandbox& sb) {
         FakeTool emu(sb.dir() / "work/emulator", "emulator");
         sb.env().set("ANDROID_SDK_ROOT", "");
         // An empty ANDROID_SDK_ROOT joins to the relative "emulator/emulator", returned as is.
         return VositaYoli{"emulator/emulator", "ANDROID_SDK_ROOT"};
       }},
      {"adb one folder deep: the SDK rule's base is the working folder",
       [](Sandbox& sb) {
         FakeTool adb(sb.dir() / "work/pt", "adb");
         FakeTool emu(sb.dir() / "work/emulator", "emulator");
         // For "pt/adb" the folder above "pt" is the empty path, i.e. the working folder, so the
         // answer is again relative.
         sb.env().set("KELVOR_ADB", "pt/adb");
         return VositaYoli{"emulator/emulator", "Android SDK"};
       }},
      {"nothing found",
       [](Sandbox& sb) {
         FakeTool on_path(sb.bin(), "emulator");
         return VositaYoli{"emulator", "PATH"};
       }},
  };
  run_discovery(cases, emulator_top);
}

// A copy of kelvor-dispatch in app/ makes app/ the program's folder; its platform-tools adb must
// win over the LOCALAPPDATA SDK, and its scrcpy folder over the scrcpy beside that adb.
TEST(Discovery, LooksBesideTheRunningProgramBeforeTheSdk) {
  Sandbox sb;
  const std::string app = test::copy_dispatch(sb.dir() / "app");
  FakeTool adb(sb.dir() / "app/platform-tools", "adb", version_tool("Beside\n"));
  FakeTool sdk_adb(sb.dir() / "lad/Android/Sdk/platform-tools", "adb");
  FakeTool inside(sb.dir() / "app/scrcpy", "scrcpy", version_tool("S\n"));
  FakeTool beside_adb(sb.dir() / "app/platform-tools", "scrcpy");
  sb.env().set("LOCALAPPDATA", sb.dir() / "lad");
  // Both requests go through one dispatch run, so both searches see the same world.
  auto out = test::dispatch({{{"buyruq", "adb_holati"}}, {{"buyruq", "scrcpy_holati"}}}, app);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (Json{{"javob",
                           {{"topildi", true},
                            {"yol", adb.path()},
                            {"manba", ".exe yonida"},
                            {"versiya", "Beside"}}}}));
  EXPECT_EQ(out[1], (Json{{"javob",
                           {{"topildi", true},
                            {"yol", inside.path()},
                            {"manba", ".exe yonida"},
                            {"versiya", "S"}}}}));
  // The SDK adb never ran, not even for its version, so the search stopped before reaching it.
  EXPECT_TRUE(sdk_adb.calls().empty());

  // Without the folder, a scrcpy file beside the program comes next.
  std::filesystem::remove_all(sb.dir() / "app/scrcpy");
  // beside_adb still exists in app/platform-tools, so this proves a file beside the program comes
  // before one beside adb.
  FakeTool file(sb.dir() / "app", "scrcpy", version_tool("F\n"));
  EXPECT_EQ(test::dispatch({{{"buyruq", "scrcpy_holati"}}}, app).at(0)["javob"]["yol"],
            file.path());
}

// One run of adb_bajar: the default scenario rule and the exact output or error text expected.
struct RunCase {
  std::string name;
  Json rule;
  std::expected<std::string, std::string> want;
};

TEST(AdbBajar, TurnsTheOutcomeIntoOutputOrOneErrorText) {
  const RunCase cases[] = {
      {"silent success", Json::object(), ""},
      {"output untrimmed, warning dropped",
       {{"stdout", "  List\r\n\n"}, {"stderr", "warning"}},
       "  List\r\n\n"},
      {"bad bytes become U+FFFD", {{"stdout_b64", "YYBi/w=="}}, "a\uFFFDb\uFFFD"},
      {"stderr trimmed",
       {{"exit", 1}, {"stdout", "ignored"}, {"stderr", "\u00a0 no device\n"}},
       std::unexpected("no device")},
      {"stdout when stderr is blank",
       {{"exit", 1}, {"stdout", "failed: x\n"}, {"stderr", " \n\t"}},
       std::unexpected("failed: x")},
      {"both blank",
       {{"exit", 2}, {"stdout", "\n"}},
       std::unexpected("adb noma'lum xato qaytardi")},
      {"killed by a signal counts as failure",
       {{"exit", 137}, {"stderr", "x"}},
       std::unexpected("x")},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    // On success the output is returned untrimmed and standard error ignored; on failure the text
    // is trimmed standard error, else trimmed standard output, else a fixed message; exit 137
    // fails like any nonzero code.
    FakeTool adb(sb.dir() / "t", "adb", {{"default", c.rule}});
    sb.env().set("KELVOR_ADB", adb.path());
    EXPECT_EQ(adb_bajar({"devices", "-l"}), c.want) << c.name;
    // Each case runs adb exactly once, with the arguments unchanged.
    EXPECT_EQ(adb.calls(), (std::vector<std::vector<std::string>>{{"devices", "-l"}})) << c.name;
  }
}

TEST(AdbBajar, ReportsAStartFailureWithThePathAndTheAdvice) {
  Sandbox sb;
  // With nothing found, the bare name "adb" is run and fails; the text in parentheses is the path
  // that was run.
  EXPECT_EQ(adb_bajar({"version"}),
            std::unexpected("adb ishga tushmadi (adb): program not found" + kStartAdvice));
  // A folder exists but cannot be started, so the failure becomes Permission denied with bin()'s
  // path.
  sb.env().set("KELVOR_ADB", sb.bin());
  EXPECT_EQ(adb_bajar({"version"}),
            std::unexpected("adb ishga tushmadi (" + sb.bin() +
                            "): Permission denied (os error 13)" + kStartAdvice));
}

TEST(AdbBajar, FindsABareAdbOnPath) {
  Sandbox sb;
  FakeTool adb(sb.bin(), "adb", version_tool("ok"));
  // An argument with a space and an empty one reach the tool as two separate arguments, unsplit
  // and kept.
  EXPECT_EQ(adb_bajar({"a b", ""}), "ok");
  EXPECT_EQ(adb.calls(), (std::vector<std::vector<std::string>>{{"a b", ""}}));
}

TEST(QurilmadaBajar, RefusesABlankSerialAndPassesTheSerialUntrimmed) {
  Sandbox sb;
  FakeTool adb(sb.bin(), "adb", version_tool("out"));
  // Blank serials, including one made only of a tab and an ideographic space, are refused before
  // adb runs at all.
  for (const std::string serial : {"", "   ", "\t\u3000"}) {
    EXPECT_EQ(qurilmada_bajar(serial, {"shell", "true"}), std::unexpected("Qurilma tanlanmagan."));
  }
  EXPECT_TRUE(adb.calls().empty());
  // The serial goes after "-s" with its trailing space kept, ahead of the caller's arguments.
  EXPECT_EQ(qurilmada_bajar("emu-5554 ", {"shell", "getprop", "ro.x"}), "out");
  EXPECT_EQ(
      adb.calls(),
      (std::vector<std::vector<std::string>>{{"-s", "emu-5554 ", "shell", "getprop", "ro.x"}}));
}

// The answer of a *_holati command: whether the tool was found, its path, its source and a version
// or error text.
Json status(bool found, const std::string& yol, const std::string& manba,
            const std::string& versiya) {
  return {{"javob", {{"topildi", found}, {"yol", yol}, {"manba", manba}, {"versiya", versiya}}}};
}

struct StatusCase {
  Json rule;
  bool found;
  std::string versiya;
};

// Each case installs the tool in bin(), so the answer's path is the bare tool name with source
// "PATH", and the tool must be asked exactly once with query.
void run_status(const std::string& command, const std::string& tool, const std::string& query,
                const std::vector<StatusCase>& cases) {
  for (const auto& c : cases) {
    Sandbox sb;
    FakeTool t(sb.bin(), tool, {{"default", c.rule}});
    EXPECT_EQ(test::call(command), status(c.found, tool, "PATH", c.versiya))
        << command << " " << c.rule.dump();
    EXPECT_EQ(t.calls(), (std::vector<std::vector<std::string>>{{query}}));
  }
}

// The version joins the first two lines with " · " untrimmed; "\n\nthird" gives two empty lines,
// hence " · ", and a failed run gives topildi false with the run's error as versiya.
TEST(AdbHolati, JoinsTheFirstTwoLinesOrGivesTheRunnersError) {
  run_status("adb_holati", "adb", "version",
             {
                 {{{"stdout",
                    "Android Debug Bridge version 1.0.41\nVersion 35.0.2-12147458\n"
                    "Installed as /x/adb\nRunning on Linux\n"}},
                  true,
                  "Android Debug Bridge version 1.0.41 · Version 35.0.2-12147458"},
                 {{{"stdout", "one\n"}}, true, "one"},
                 {{{"stdout", ""}}, true, ""},
                 {{{"stdout", " a \r\n b "}}, true, " a  ·  b "},
                 {{{"stdout", "\n\nthird"}}, true, " · "},
                 {{{"exit", 1}, {"stderr", "adb: broken\n"}}, false, "adb: broken"},
             });
}

TEST(AdbHolati, NoAdbAnywhere) {
  Sandbox sb;
  // With no adb anywhere, the status carries the same start-failure text and advice as adb_bajar.
  EXPECT_EQ(
      test::call("adb_holati"),
      status(false, "adb", "PATH", "adb ishga tushmadi (adb): program not found" + kStartAdvice));
}

// The first line is kept untrimmed; empty output falls back to "scrcpy", while "\n" yields an
// empty first line; any failure reads "scrcpy topilmadi" whatever the error output.
TEST(ScrcpyHolati, TakesTheFirstLineUntrimmed) {
  run_status("scrcpy_holati", "scrcpy", "--version",
             {
                 {{{"stdout", "scrcpy 2.4 <https://x>  \nDependencies:\n"}},
                  true,
                  "scrcpy 2.4 <https://x>  "},
                 {{{"stdout", ""}}, true, "scrcpy"},
                 {{{"stdout", "\n"}}, true, ""},
                 {{{"exit", 1}, {"stdout", "scrcpy 2.4\n"}, {"stderr", "boom"}},
                  false,
                  "scrcpy topilmadi"},
             });
  Sandbox sb;
  // No scrcpy anywhere gives the same text as a failing one.
  EXPECT_EQ(test::call("scrcpy_holati"), status(false, "scrcpy", "PATH", "scrcpy topilmadi"));
}

// The first line is trimmed; empty output gives "(versiya noma'lum)", and a failure gives one
// fixed text regardless of standard error.
TEST(EmulatorHolati, TakesTheFirstLineTrimmedOrTheChecksError) {
  run_status("emulator_holati", "emulator", "-version",
             {
                 {{{"stdout", " \tAndroid emulator version 35.1.4.0 (build_id 12)  \nmore\n"}},
                  true,
                  "Android emulator version 35.1.4.0 (build_id 12)"},
                 {{{"stdout", ""}}, true, "(versiya noma'lum)"},
                 {{{"stdout", "\n"}}, true, ""},
                 {{{"exit", 3}, {"stderr", "bad"}},
                  false,
                  "`-version` ga javob bermadi — to'g'ri fayl emasmi?"},
             });
  Sandbox sb;
  // Unlike adb, the emulator's start failure carries no advice.
  EXPECT_EQ(test::call("emulator_holati"),
            status(false, "emulator", "PATH", "Ishga tushmadi (emulator): program not found"));
}

// The three path-setting commands share their steps; only these differ.
struct Setter {
  std::string command, tool, query, no_answer;
  std::optional<std::string> Sozlama::*field;
  std::string versiya;  // of the output "V1  \nV2\n"
  // The emulator setter reports a start failure with the path in parentheses; the other two use
  // one fixed sentence.
  bool emulator;
};

// From "V1  \nV2\n": adb joins both lines untrimmed into "V1   · V2", scrcpy keeps "V1  "
// untrimmed, and the emulator trims to "V1".
const Setter kSetters[] = {
    {"adb_yolini_belgila", "adb", "version",
     "Bu fayl `adb version` ga javob bermadi — adb.exe emasmi?", &Sozlama::adb_yoli, "V1   · V2",
     false},
    {"scrcpy_yolini_belgila", "scrcpy", "--version",
     "Bu fayl `--version` ga javob bermadi — scrcpy.exe emasmi?", &Sozlama::scrcpy_yoli, "V1  ",
     false},
    {"emulator_yolini_belgila", "emulator", "-version",
     "`-version` ga javob bermadi — to'g'ri fayl emasmi?", &Sozlama::emulator_yoli, "V1", true},
};

Json xato(const std::string& text) { return {{"xato", text}}; }

// The path arrives wrapped in blanks and must be saved trimmed, with the setter answering exactly
// like the status command that follows it.
TEST(YolBelgila, SavesTheTrimmedPathOnceTheToolAnswers) {
  for (const auto& s : kSetters) {
    Sandbox sb;
    FakeTool t(sb.dir() / "tools", s.tool, version_tool("V1  \nV2\n"));
    // Every field is set to a distinct value, so the comparison below proves only the setter's own
    // field changed.
    Sozlama before{"/a", "/s", "/z", "/e", "n"};
    save(before);
    auto out =
        test::dispatch({{{"buyruq", s.command}, {"args", {{"yol", " \t" + t.path() + "  "}}}},
                        {{"buyruq", s.tool + "_holati"}}});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], status(true, t.path(), "saqlangan sozlama", s.versiya)) << s.command;
    EXPECT_EQ(out[1], status(true, t.path(), "saqlangan sozlama", s.versiya)) << s.command;
    Sozlama want = before;
    want.*s.field = t.path();
    const Sozlama got = sozlama_oqi();
    EXPECT_EQ(
        std::tie(got.adb_yoli, got.scrcpy_yoli, got.zaxira_ildizi, got.emulator_yoli, got.nusxa_id),
        std::tie(want.adb_yoli, want.scrcpy_yoli, want.zaxira_ildizi, want.emulator_yoli,
                 want.nusxa_id))
        << s.command;
    // Two runs in all: one by the setter's check and one by the status that followed.
    EXPECT_EQ(t.calls(), (std::vector<std::vector<std::string>>{{s.query}, {s.query}}));
  }
}

// Refusals: blank path, missing file (named trimmed), a start failure and a tool that does not
// answer; none of them creates the settings file.
TEST(YolBelgila, RefusesInOrderAndChangesNothing) {
  for (const auto& s : kSetters) {
    Sandbox sb;
    FakeTool failing(sb.dir() / "bad", s.tool, {{"default", {{"exit", 1}, {"stderr", "no"}}}});
    const std::string missing = sb.dir() / ("none/" + s.tool);
    const std::string folder = sb.dir() / "bad";
    // The folder cannot be started, so the emulator names it while the others use their fixed
    // sentence.
    const std::string start_error =
        s.emulator ? "Ishga tushmadi (" + folder + "): Permission denied (os error 13)"
                   : "Bu fayl ishga tushmadi: Permission denied (os error 13)";
    const std::pair<std::string, Json> cases[] = {
        {"", xato("Yo'l bo'sh.")},
        {" \n\u00a0", xato("Yo'l bo'sh.")},
        {" " + missing + " ", xato("Bunday fayl yo'q: " + missing)},
        {folder + "\t", xato(start_error)},
        {failing.path(), xato(s.no_answer)},
    };
    for (const auto& [yol, want] : cases) {
      EXPECT_EQ(test::call(s.command, Json{{"yol", yol}}), want) << s.command << " " << yol;
    }
    EXPECT_FALSE(std::filesystem::exists(sb.settings_file())) << s.command;
    // The failing tool runs only in its own case; every earlier refusal happens before anything is
    // started.
    EXPECT_EQ(failing.calls(), (std::vector<std::vector<std::string>>{{s.query}}));
  }
}

TEST(YolBelgila, PassesTheSettingsWriteErrorOnlyAfterTheToolAnswered) {
  for (const auto& s : kSetters) {
    Sandbox sb;
    FakeTool good(sb.dir() / "good", s.tool, version_tool("V1\n"));
    FakeTool bad(sb.dir() / "bad", s.tool, {{"default", {{"exit", 1}}}});
    test::write(sb.dir() / "plain", "");
    // A plain file as XDG_CONFIG_HOME makes the settings folder impossible to create.
    sb.env().set("XDG_CONFIG_HOME", sb.dir() / "plain");
    auto out = test::dispatch({{{"buyruq", s.command}, {"args", {{"yol", bad.path()}}}},
                               {{"buyruq", s.command}, {"args", {{"yol", good.path()}}}}});
    ASSERT_EQ(out.size(), 2u);
    // A tool that does not answer is refused first, so the write error can only follow a
    // successful check.
    EXPECT_EQ(out[0], xato(s.no_answer)) << s.command;
    EXPECT_EQ(out[1], xato("Papka yaratilmadi: Not a directory (os error 20)")) << s.command;
  }
}

TEST(YolBelgila, BareNames) {
  Sandbox sb;
  FakeTool adb(sb.bin(), "adb"), scrcpy(sb.bin(), "scrcpy");
  FakeTool emulator(sb.bin(), "emulator", version_tool("E 1\n"));
  // adb and scrcpy setters treat a bare name as a file path and refuse it as missing, without a
  // PATH search.
  EXPECT_EQ(test::call("adb_yolini_belgila", Json{{"yol", "adb"}}), xato("Bunday fayl yo'q: adb"));
  EXPECT_EQ(test::call("scrcpy_yolini_belgila", Json{{"yol", " scrcpy"}}),
            xato("Bunday fayl yo'q: scrcpy"));
  EXPECT_EQ(test::call("emulator_yolini_belgila", Json{{"yol", "no\\such"}}),
            xato("Bunday fayl yo'q: no\\such"));
  // For the emulator, a bare name without separators goes to the program search and fails to
  // start; "no\\such" above was instead refused as a missing file.
  EXPECT_EQ(test::call("emulator_yolini_belgila", Json{{"yol", "no-such-emulator"}}),
            xato("Ishga tushmadi (no-such-emulator): program not found"));
  // Though both sit on PATH, neither ran: their setters never search PATH.
  EXPECT_TRUE(adb.calls().empty());
  EXPECT_TRUE(scrcpy.calls().empty());

  // A bare name that the program search finds is saved as typed, but the
  // next status search passes over it because it is no path.
  auto out =
      test::dispatch({{{"buyruq", "emulator_yolini_belgila"}, {"args", {{"yol", "emulator "}}}},
                      {{"buyruq", "emulator_holati"}}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], status(true, "emulator", "saqlangan sozlama", "E 1"));
  // The saved bare name is passed over by the status search, which finds the same tool on PATH and
  // reports source "PATH".
  EXPECT_EQ(out[1], status(true, "emulator", "PATH", "E 1"));
  EXPECT_EQ(sozlama_oqi().emulator_yoli, "emulator");
}

}  // namespace
}  // namespace kelvor
