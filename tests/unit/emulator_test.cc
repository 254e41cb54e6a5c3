// Emulator images: the reading of the list over outputs written by hand in the
// emulator's format, and the commands against a fake emulator.
#include "core/emulator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "core/json.h"
#include "core/text.h"
#include "support.h"

namespace kelvor {
namespace {

using Calls = std::vector<std::vector<std::string>>;
namespace fsys = std::filesystem;

// Each fixture is an emulator listing. Names are the lines trimmed of outer white space, including
// U+00A0. Lines left blank are dropped, and order and duplicates are kept.
TEST(AvdNomlari, NamesAreTheTrimmedLinesWithoutABlank) {
  const struct {
    std::string fixture;
    std::vector<std::string> nomlar;
  } cases[] = {
      {"crlf", {"Pixel_7", "Tablet_A"}},
      {"notice", {"Pixel_7"}},
      {"empty", {}},
      {"blank-lines", {}},
      // White space around a name goes, inside it stays.
      {"inner-space", {"a\tb", "c\u00A0d"}},
      // Neither sorted nor freed of duplicates.
      {"unsorted", {"b", "a", "b"}},
      {"invalid-bytes", {"f\uFFFDo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Lossy decoding comes first, so invalid bytes reach the parser as U+FFFD.
    const std::string out =
        text::decode_lossy(test::fixture("emulator/list-avds-" + c.fixture + ".txt"));
    EXPECT_EQ(avd_nomlari(out), c.nomlar);
  }
}

// The list is read from standard output whatever the exit code, and standard error is dropped. The
// request body is ignored, and the emulator runs with -list-avds in the current folder.
TEST(AvdRoyxati, ListsWhatTheEmulatorPrintsOnItsOutputWhateverItsExit) {
  const struct {
    std::string name;
    Json rule;
    Json javob;
  } cases[] = {
      {"CR LF line ends",
       {{"stdout_file", test::fixture_path("emulator/list-avds-crlf.txt")}},
       {"Pixel_7", "Tablet_A"}},
      {"a failing emulator still lists", {{"stdout", "Only_one"}, {"exit", 1}}, {"Only_one"}},
      {"standard error is dropped", {{"stderr", "Pixel_err\n"}, {"exit", 1}}, Json::array()},
      {"invalid bytes", {{"stdout_b64", "Zv9vCg=="}}, {"f\uFFFDo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    test::FakeTool emulator(box.bin(), "emulator", Json{{"default", c.rule}});
    // A string body in place of an args object is accepted for this command.
    EXPECT_EQ(test::call("avd_royxati", Json("ignored body")), (Json{{"javob", c.javob}}));
    EXPECT_EQ(emulator.calls(), (Calls{{"-list-avds"}}));
    EXPECT_EQ(emulator.folders(), std::vector<std::string>{fsys::current_path().string()});
  }
}

TEST(AvdRoyxati, AnEmulatorThatCannotBeStarted) {
  test::Sandbox box;
  EXPECT_EQ(test::call("avd_royxati"),
            (Json{{"xato", "Emulyator ishga tushmadi (emulator): program not found"}}));
  const std::string not_a_program = box.dir() / "emulator-text";
  test::write(not_a_program, "");
  // A configured path that is not executable gives EACCES, reported with that path in place of
  // "emulator".
  box.env().set("KELVOR_EMULATOR", not_a_program);
  EXPECT_EQ(test::call("avd_royxati"), (Json{{"xato", "Emulyator ishga tushmadi (" + not_a_program +
                                                          "): Permission denied (os error 13)"}}));
}

// Takes Json for both values so rows can send a wrong type or a blank name.
Json start(const Json& avd, const Json& tozalash) {
  return Json{{"buyruq", "emulator_ishga_tushir"},
              {"args", {{"avd", avd}, {"tozalash", tozalash}}}};
}

TEST(EmulatorIshgaTushir, StartsTheTrimmedNameInTheEmulatorsFolder) {
  test::Sandbox box;
  const std::string sdk = box.dir() / "Sdk/emulator";
  test::FakeTool emulator(sdk, "emulator");
  box.env().set("KELVOR_EMULATOR", emulator.path());
  // In order: a trimmed name; a wipe; a name that is blank after trimming U+00A0; a string flag; a
  // missing avd key. Only the first two start the emulator.
  const auto out = test::dispatch({
      start(" Pixel_7\t", false),
      start("Pixel_7", true),
      start(" \u00A0", true),
      start("Pixel_7", "true"),
      Json{{"buyruq", "emulator_ishga_tushir"}, {"args", {{"tozalash", true}}}},
  });
  EXPECT_EQ(out,
            (std::vector<Json>{
                {{"javob", "«Pixel_7» ishga tushmoqda. Yuklanishi 20–60 soniya olishi mumkin."}},
                {{"javob",
                  "«Pixel_7» ishga tushmoqda (ZAVOD HOLATIGA tozalab). Yuklanishi 20–60 "
                  "soniya olishi mumkin."}},
                {{"xato", "AVD tanlanmagan."}},
                {{"xato",
                  "invalid args `tozalash` for command `emulator_ishga_tushir`: invalid "
                  "type: string \"true\", expected a boolean"}},
                {{"xato",
                  "invalid args `avd` for command `emulator_ishga_tushir`: command "
                  "emulator_ishga_tushir missing required key avd"}},
            }));
  // tozalash adds -wipe-data after the name.
  EXPECT_EQ(emulator.calls(), (Calls{{"-avd", "Pixel_7"}, {"-avd", "Pixel_7", "-wipe-data"}}));
  // A configured emulator runs in its own folder, reported by its canonical path.
  const std::string folder = fsys::canonical(sdk).string();
  EXPECT_EQ(emulator.folders(), (std::vector<std::string>{folder, folder}));
}

TEST(EmulatorIshgaTushir, AnEmulatorGivenByARelativePathStartsInItsFolder) {
  test::Sandbox box;
  test::FakeTool emulator(box.dir() / "Sdk/emulator", "emulator");
  // The path as the program's current folder sees it.
  const std::string relative =
      fsys::path(emulator.path()).lexically_relative(fsys::current_path()).string();
  ASSERT_TRUE(fsys::exists(relative));
  box.env().set("KELVOR_EMULATOR", relative);
  EXPECT_EQ(test::call("emulator_ishga_tushir", Json{{"avd", "A"}, {"tozalash", false}}),
            (Json{{"javob", "«A» ishga tushmoqda. Yuklanishi 20–60 soniya olishi mumkin."}}));
  EXPECT_EQ(emulator.calls(), (Calls{{"-avd", "A"}}));
  // The folder is still the canonical Sdk/emulator, not the current folder.
  EXPECT_EQ(emulator.folders(),
            std::vector<std::string>{fsys::canonical(box.dir() / "Sdk/emulator").string()});
}

TEST(EmulatorIshgaTushir, ABareNameRunsWhereTheProgramRuns) {
  test::Sandbox box;
  // Found by name in the sandbox's bin folder rather than through KELVOR_EMULATOR, so it runs in
  // the current folder.
  test::FakeTool emulator(box.bin(), "emulator");
  EXPECT_EQ(test::call("emulator_ishga_tushir", Json{{"avd", "A"}, {"tozalash", true}})["javob"],
            "«A» ishga tushmoqda (ZAVOD HOLATIGA tozalab). Yuklanishi 20–60 soniya olishi mumkin.");
  EXPECT_EQ(emulator.calls(), (Calls{{"-avd", "A", "-wipe-data"}}));
  EXPECT_EQ(emulator.folders(), std::vector<std::string>{fsys::current_path().string()});
}

TEST(EmulatorIshgaTushir, AnEmulatorThatCannotBeStarted) {
  test::Sandbox box;
  const Json args = {{"avd", "A"}, {"tozalash", false}};
  EXPECT_EQ(test::call("emulator_ishga_tushir", args),
            (Json{{"xato", "Emulyator ishga tushmadi (emulator): program not found"}}));
  const std::string not_a_program = box.dir() / "tools/emulator";
  fsys::create_directories(box.dir() / "tools");
  test::write(not_a_program, "");
  box.env().set("KELVOR_EMULATOR", not_a_program);
  // The error names the configured path.
  EXPECT_EQ(test::call("emulator_ishga_tushir", args),
            (Json{{"xato", "Emulyator ishga tushmadi (" + not_a_program +
                               "): Permission denied (os error 13)"}}));
}

TEST(EmulatorIshgaTushir, IsNotWaitedForAndLeavesNoZombie) {
  test::Sandbox box;
  // Each fake emulator sleeps 3000 ms, so two returns within 2000 ms prove neither call waited.
  test::FakeTool emulator(box.bin(), "emulator", Json{{"default", {{"sleep_ms", 3000}}}});
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(emulator_ishga_tushir("A", false));
  ASSERT_TRUE(emulator_ishga_tushir("A", false));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2000));
  test::wait_until([&] { return emulator.calls().size() >= 2; });
  // Exactly two launches, one per call.
  EXPECT_EQ(emulator.calls().size(), 2u);
  int status;
  errno = 0;
  // As with scrcpy, no child of the test process is left, either running or waiting to be reaped.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace kelvor
