// Screenshots and screen mirroring against a fake adb and a fake scrcpy.
#include "core/ekran.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "core/json.h"
#include "support.h"

namespace kelvor {
namespace {

using Calls = std::vector<std::vector<std::string>>;
namespace fsys = std::filesystem;

// The exact adb arguments expected for each screenshot, with the serial already trimmed.
const std::vector<std::string> kScreencap = {"-s", "S1", "exec-out", "screencap", "-p"};
// A PNG header with a NUL, CR LF and bytes that are not UTF-8.
const std::string kImage("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xd8\x00\x0a\x0d", 21);
// The fake adb's standard output in base64; the tests expect it to land on disk as exactly kImage.
constexpr std::string_view kImageB64 = "iVBORw0KGgoAAAANSUhEUv/YAAoN";

Json image_rule() {
  // The warning on standard error must neither fail the call nor reach the saved file.
  return Json{{"args", kScreencap}, {"stdout_b64", kImageB64}, {"stderr", "warning\n"}};
}

Json shot(const std::string& serial, const std::string& papka) {
  return Json{{"buyruq", "ekran_surati"}, {"args", {{"serial", serial}, {"papka", papka}}}};
}

// Names start at ekran.png and continue from ekran-2.png. The first free name wins, so gaps are
// filled and a later number alone does not block ekran.png. A folder of that name counts as taken;
// with ten names taken, ekran-11.png is used.
TEST(EkranSurati, SavesTheBytesUnchangedUnderTheFirstFreeName) {
  test::Sandbox box;
  test::FakeTool adb(box.bin(), "adb", Json{{"rules", {image_rule()}}});
  const struct {
    std::string name;
    std::vector<std::string> files, folders;  // already in the folder
    std::string expected;
  } cases[] = {
      {"empty folder", {}, {}, "ekran.png"},
      {"only a later number", {"ekran-2.png"}, {}, "ekran.png"},
      {"first two taken", {"ekran.png", "ekran-2.png"}, {}, "ekran-3.png"},
      {"a gap is filled", {"ekran.png", "ekran-3.png"}, {}, "ekran-2.png"},
      {"a folder takes the name", {}, {"ekran.png"}, "ekran-2.png"},
      {"many taken",
       {"ekran.png", "ekran-2.png", "ekran-3.png", "ekran-4.png", "ekran-5.png", "ekran-6.png",
        "ekran-7.png", "ekran-8.png", "ekran-9.png", "ekran-10.png"},
       {},
       "ekran-11.png"},
  };
  std::vector<Json> requests;
  for (const auto& c : cases) {
    const std::string folder = box.dir() / c.name;
    fsys::create_directories(folder);
    for (const auto& f : c.files) test::write(folder + "/" + f, "old");
    for (const auto& d : c.folders) fsys::create_directories(folder + "/" + d);
    // Blanks and tabs around the serial and the folder must be trimmed before use.
    requests.push_back(shot(" S1\t", " " + folder + " "));
  }
  // All cases go through one dispatcher run, one answer per request.
  const auto out = test::dispatch(requests);
  ASSERT_EQ(out.size(), std::size(cases));
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string expected = box.dir() / cases[i].name + "/" + cases[i].expected;
    EXPECT_EQ(out[i], (Json{{"javob", expected}}));
    EXPECT_EQ(test::read(expected), kImage);
    // Files already there keep their contents.
    for (const auto& f : cases[i].files)
      EXPECT_EQ(test::read(box.dir() / cases[i].name + "/" + f), "old");
  }
  // Exactly one screencap per case, with the trimmed serial.
  EXPECT_EQ(adb.calls(), Calls(std::size(cases), kScreencap));
}

TEST(EkranSurati, AFolderEndingInASeparatorGetsNoSecondOne) {
  test::Sandbox box;
  test::FakeTool adb(box.bin(), "adb", Json{{"rules", {image_rule()}}});
  // A trailing slash on the folder does not produce a doubled separator in the answer.
  EXPECT_EQ(test::call("ekran_surati", Json{{"serial", "S1"}, {"papka", box.dir().path() + "/"}}),
            (Json{{"javob", box.dir() / "ekran.png"}}));
}

// A rule whose standard output is these bytes, through a file beside the tool.
Json output_rule(const test::Sandbox& box, const std::string& bytes) {
  // Output too large or too binary for an inline rule is written to a file the fake tool copies
  // out.
  const std::string file = box.dir() / "screencap.out";
  test::write(file, bytes);
  return Json{{"args", kScreencap}, {"stdout_file", file}};
}

TEST(EkranSurati, ALargeImageArrivesWhole) {
  test::Sandbox box;
  // A chunk with NUL, CR LF and multibyte bytes, repeated 2^20 times, gives about 5 MiB that any
  // text conversion or truncation would change.
  const std::string chunk("\0\r\n\xc3\xa9", 5);
  std::string expected = kImage;
  for (int i = 0; i < (1 << 20); ++i) expected += chunk;
  test::FakeTool adb(box.bin(), "adb", Json{{"rules", {output_rule(box, expected)}}});
  const Json r = test::call("ekran_surati", Json{{"serial", "S1"}, {"papka", box.dir().path()}});
  ASSERT_EQ(r, (Json{{"javob", box.dir() / "ekran.png"}}));
  EXPECT_TRUE(test::holds(box.dir() / "ekran.png", expected));
}

// exec-out carries screencap's error output in the same stream as the image.
TEST(EkranSurati, TextBeforeTheImageIsCutOff) {
  // Everything before the full PNG signature is dropped. The last row holds only part of the
  // signature, so it must not be taken as the image start.
  const std::string cases[] = {
      "WARNING: linker: /system/bin/screencap: unused DT entry: type 0x6ffffffe arg 0x1130\n",
      "[Warning] Multiple displays were found, but no display id was specified! Defaulting to "
      "the first display found, however this default is not guaranteed to be consistent across "
      "captures. A display id should be specified.\nA display id can be specified with the [-d "
      "display-id] option.\n",
      // A stray signature byte is no image.
      "\x89PN warning\n",
  };
  for (const std::string& warning : cases) {
    SCOPED_TRACE(warning);
    test::Sandbox box;
    test::FakeTool adb(box.bin(), "adb", Json{{"rules", {output_rule(box, warning + kImage)}}});
    const std::string folder = box.dir() / "shots";
    fsys::create_directories(folder);
    EXPECT_EQ(test::call("ekran_surati", Json{{"serial", "S1"}, {"papka", folder}}),
              (Json{{"javob", folder + "/ekran.png"}}));
    // The saved file holds exactly the image, with none of the warning.
    EXPECT_TRUE(test::holds(folder + "/ekran.png", kImage));
  }
}

// Without a signature, the output becomes the error text. It is trimmed at both ends, keeps inner
// newlines and turns invalid bytes into U+FFFD, and an output of blanks only gives the
// empty-screenshot message.
TEST(EkranSurati, AnOutputWithoutAnImageIsAFailureWithItsText) {
  const struct {
    std::string name;
    std::string out;
    std::string xato;
  } cases[] = {
      {"the screen tool's message", "Unable to get handle for display 0\n",
       "Unable to get handle for display 0"},
      {"a warning and the message, trimmed",
       "\nWARNING: linker: /system/bin/screencap: unused DT entry: type 0x6ffffffe arg 0x1130\n"
       "Unable to get handle for display 0\n",
       "WARNING: linker: /system/bin/screencap: unused DT entry: type 0x6ffffffe arg 0x1130\n"
       "Unable to get handle for display 0"},
      {"invalid bytes", "bad \xff\xfe\n", "bad \uFFFD\uFFFD"},
      {"only blanks", " \n\t", "Ekran surati bo'sh qaytdi."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    const std::string folder = box.dir() / "shots";
    fsys::create_directories(folder);
    test::FakeTool adb(box.bin(), "adb", Json{{"rules", {output_rule(box, c.out)}}});
    EXPECT_EQ(test::call("ekran_surati", Json{{"serial", "S1"}, {"papka", folder}}),
              (Json{{"xato", c.xato}}));
    // A failure saves nothing in the folder.
    EXPECT_TRUE(fsys::is_empty(folder));
    // The failed one took no name.
    adb.scenario(Json{{"rules", {image_rule()}}});
    EXPECT_EQ(test::call("ekran_surati", Json{{"serial", "S1"}, {"papka", folder}}),
              (Json{{"javob", folder + "/ekran.png"}}));
    // The second call took ekran.png and the folder holds only that.
    EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"ekran.png"});
  }
}

// Checks run in this order: a blank serial is reported before the missing folder. The folder is
// trimmed before it is checked, and both early failures skip adb. On a non-zero exit, adb's
// trimmed standard error is the error text, even an empty one; standard output is ignored.
TEST(EkranSurati, FailuresLeaveNoFile) {
  test::Sandbox box;
  const std::string folder = box.dir() / "shots";
  fsys::create_directories(folder);
  const std::string a_file = box.dir() / "a-file";
  test::write(a_file, "x");
  const struct {
    std::string name;
    std::string serial, papka;
    Json adb;  // the rule for the screencap
    std::string xato;
    // Whether adb should have been started for this case.
    bool runs;
  } cases[] = {
      {"blank serial first", "  ", "/no/such", image_rule(), "Qurilma tanlanmagan.", false},
      {"missing folder", "S1", "  /no/such\t", image_rule(), "Papka topilmadi: /no/such", false},
      {"adb's standard error, trimmed", "S1", folder,
       Json{{"args", kScreencap},
            {"stdout", "half"},
            {"stderr", "error: device offline\r\n"},
            {"exit", 1}},
       "error: device offline", true},
      {"standard output is not consulted", "S1", folder,
       Json{{"args", kScreencap}, {"stdout", "error: closed\n"}, {"exit", 1}}, "", true},
      {"invalid bytes in the error", "S1", folder,
       Json{{"args", kScreencap}, {"stderr_b64", "/w=="}, {"exit", 2}}, "\uFFFD", true},
      {"empty image", "S1", folder, Json{{"args", kScreencap}}, "Ekran surati bo'sh qaytdi.", true},
      {"the folder is a file", "S1", a_file, image_rule(),
       "Saqlanmadi: Not a directory (os error 20)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeTool adb(box.bin(), "adb", Json{{"rules", {c.adb}}});
    // Clears the call log beside the tool so calls() shows only this case.
    std::filesystem::remove(adb.path() + ".log");
    EXPECT_EQ(test::call("ekran_surati", Json{{"serial", c.serial}, {"papka", c.papka}}),
              (Json{{"xato", c.xato}}));
    EXPECT_EQ(adb.calls(), c.runs ? Calls{kScreencap} : Calls{});
    // Not even the "half" output of a failed run is left behind.
    EXPECT_TRUE(fsys::is_empty(folder));
  }
}

TEST(EkranSurati, AnImageThatDoesNotFitLeavesNoFileAndTakesNoNumber) {
  test::Sandbox box;
  const std::string folder = box.dir() / "shots";
  fsys::create_directories(folder);
  const std::string image = kImage + std::string(64 * 1024, 'P');
  test::FakeTool adb(box.bin(), "adb", Json{{"rules", {output_rule(box, image)}}});
  {
    // A 16 KiB file-size limit, below the 64 KiB-plus image, makes the write fail with EFBIG for
    // as long as this scope lasts.
    test::FileSizeLimit full(16 * 1024);
    // The OS error text appears after "Saqlanmadi: ".
    EXPECT_EQ(test::error_of(ekran_surati("S1", folder)),
              "Saqlanmadi: File too large (os error 27)");
  }
  EXPECT_TRUE(fsys::is_empty(folder));
  // The next screenshot takes the first name, as if the failed one never was.
  EXPECT_EQ(test::value_of(ekran_surati("S1", folder)), folder + "/ekran.png");
  EXPECT_TRUE(test::holds(folder + "/ekran.png", image));
}

TEST(EkranSurati, AdbThatCannotBeStarted) {
  test::Sandbox box;
  // With no adb in the sandbox's bin folder, the spawn reports program not found.
  EXPECT_EQ(test::call("ekran_surati", Json{{"serial", "S1"}, {"papka", box.dir().path()}}),
            (Json{{"xato", "adb xatosi: program not found"}}));
  const std::string not_a_program = box.dir() / "adb-text";
  test::write(not_a_program, "not a program");
  // A configured path to a file without execute permission gives EACCES.
  box.env().set("KELVOR_ADB", not_a_program);
  EXPECT_EQ(test::call("ekran_surati", Json{{"serial", "S1"}, {"papka", box.dir().path()}}),
            (Json{{"xato", "adb xatosi: Permission denied (os error 13)"}}));
  EXPECT_FALSE(fsys::exists(box.dir() / "ekran.png"));
}

TEST(ScrcpyIshgaTushir, StartsScrcpyForTheTrimmedSerial) {
  test::Sandbox box;
  // scrcpy inherits standard output; what it prints must not reach the
  // dispatcher's answer lines.
  test::FakeTool scrcpy(box.bin(), "scrcpy",
                        Json{{"default", {{"stdout", "INFO: {\"javob\"}\n"}}}});
  // In order: a trimmed serial in view-only mode; control enabled; a blank serial rejected before
  // any launch; a string where a boolean is needed, rejected while the arguments are parsed.
  const auto out = test::dispatch({
      Json{{"buyruq", "scrcpy_ishga_tushir"},
           {"args", {{"serial", " S1 "}, {"faqatKorish", true}}}},
      Json{{"buyruq", "scrcpy_ishga_tushir"}, {"args", {{"serial", "S2"}, {"faqatKorish", false}}}},
      Json{{"buyruq", "scrcpy_ishga_tushir"}, {"args", {{"serial", "\t"}, {"faqatKorish", false}}}},
      Json{{"buyruq", "scrcpy_ishga_tushir"},
           {"args", {{"serial", "S3"}, {"faqatKorish", "true"}}}},
  });
  EXPECT_EQ(out, (std::vector<Json>{
                     {{"javob", "scrcpy ochildi (faqat ko'rish)"}},
                     {{"javob", "scrcpy ochildi (boshqaruv YOQILGAN)"}},
                     {{"xato", "Qurilma tanlanmagan."}},
                     {{"xato",
                       "invalid args `faqatKorish` for command `scrcpy_ishga_tushir`: "
                       "invalid type: string \"true\", expected a boolean"}},
                 }));
  // Only the first two requests started scrcpy. View-only adds --no-control, and the trimmed
  // serial follows -s.
  EXPECT_EQ(scrcpy.calls(), (Calls{{"-s", "S1", "--no-control"}, {"-s", "S2"}}));
  // No folder of its own: scrcpy runs where the program runs.
  const std::string here = fsys::current_path().string();
  // Both runs report the test's own current folder.
  EXPECT_EQ(scrcpy.folders(), (std::vector<std::string>{here, here}));
}

TEST(ScrcpyIshgaTushir, AScrcpyThatCannotBeStartedIsReported) {
  test::Sandbox box;
  // Every launch failure ends with this advice.
  const std::string advice =
      "\n\nYechim: scrcpy.exe yo'lini sozlamada belgilang yoki PATH ga qo'shing.";
  const Json args = {{"serial", "S1"}, {"faqatKorish", false}};
  // The name in parentheses is "scrcpy" by default and the configured path when KELVOR_SCRCPY is
  // set.
  EXPECT_EQ(test::call("scrcpy_ishga_tushir", args),
            (Json{{"xato", "scrcpy ishga tushmadi (scrcpy): program not found" + advice}}));
  const std::string not_a_program = box.dir() / "scrcpy-text";
  test::write(not_a_program, "not a program");
  box.env().set("KELVOR_SCRCPY", not_a_program);
  EXPECT_EQ(test::call("scrcpy_ishga_tushir", args),
            (Json{{"xato", "scrcpy ishga tushmadi (" + not_a_program +
                               "): Permission denied (os error 13)" + advice}}));
}

// Processes whose first argument is the program, alive or not yet reaped.
int running(const std::string& program) {
  int n = 0;
  for (const auto& entry : fsys::directory_iterator("/proc")) {
    const std::string cmdline = test::read(entry.path() / "cmdline");
    // cmdline is NUL-separated, so the text before the first NUL is the program path.
    if (cmdline.substr(0, cmdline.find('\0')) == program) ++n;
  }
  return n;
}

TEST(ScrcpyIshgaTushir, TwoCallsRunTwoScrcpysSideBySideAndLeaveNoZombie) {
  test::Sandbox box;
  // Each fake scrcpy lives for 3000 ms, so finishing both calls within 2000 ms shows neither was
  // waited for.
  test::FakeTool scrcpy(box.bin(), "scrcpy", Json{{"default", {{"sleep_ms", 3000}}}});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(scrcpy_ishga_tushir("S1", true), "scrcpy ochildi (faqat ko'rish)");
  ASSERT_EQ(scrcpy_ishga_tushir("S1", true), "scrcpy ochildi (faqat ko'rish)");
  // Neither call waited for its scrcpy.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  // The calls log may lag the launch, so the test waits until both runs have recorded themselves.
  test::wait_until([&] { return scrcpy.calls().size() >= 2; });
  // Both copies are alive at the same time.
  EXPECT_EQ(running(box.bin() + "/scrcpy"), 2);
  int status;
  errno = 0;
  // ECHILD from a non-blocking wait for any child means the test process has no child at all,
  // running or finished, to reap.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);  // not even a finished child is waiting to be reaped
  // The fakes are left to end before the sandbox goes away.
  test::wait_until([&] { return running(box.bin() + "/scrcpy") == 0; });
}

}  // namespace
}  // namespace kelvor
