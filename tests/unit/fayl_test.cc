/*
 * Tests of matnni_saqla and papkani_och, driven either as named JSON commands through test::call
 * and test::dispatch or by calling matnni_saqla directly. An answer is {"javob": ...} on success
 * or {"xato": text} on refusal. The matnni_saqla cases check four things: how a wanted name is
 * cleaned or refused, the order in which folder and name are judged, and that a failed save leaves
 * the folder as it was. They also check that a save over an existing record keeps that record's
 * mode. The papkani_och cases run a fake xdg-open placed in a sandbox, then poll its log, since it
 * records its runs asynchronously.
 */
#include "core/fayl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "support.h"

namespace kelvor {
namespace {

namespace stdfs = std::filesystem;

// The name kept in the folder, or the error text, for each wanted name.
TEST(MatnniSaqla, CleansTheNameAndWritesTheExactBytes) {
  // An empty saved means the save must be refused with error, and the folder must stay empty.
  struct Case {
    std::string fayl;
    std::string saved;  // empty: refused with error
    std::string error;
  };
  const Case cases[] = {
      {"yozuv.md", "yozuv.md", ""},
      {"  mening yozuv.md \t", "mening yozuv.md", ""},
      {"Отчёт_2024-05.md", "Отчёт_2024-05.md", ""},
      {"O\u02BBzbekiston va\u02BCda.txt", "O\u02BBzbekiston va\u02BCda.txt", ""},
      {"Ma'lumot.txt", "Malumot.txt", ""},
      {"C:\\Users\\usta\\yozuv.md", "CUsersustayozuv.md", ""},
      {"../../etc/passwd", "....etcpasswd", ""},
      {"a<b>|\"c\"*?.log", "abc.log", ""},
      {"٣ ½ Ⅻ.txt", "٣ ½ Ⅻ.txt", ""},
      {"//??\\", "", "Fayl nomi yaroqsiz."},
      {" \u00A0\u3000 ", "", "Fayl nomi yaroqsiz."},
      {"", "", "Fayl nomi yaroqsiz."},
  };
  // The text holds a byte order mark, CRLF and a multi-byte dash, so comparing the read bytes
  // shows they are written unchanged.
  const std::string matn = "\xEF\xBB\xBFqator 1\r\nqator 2\n\xE2\x80\x94 oxiri";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fayl);
    // Each case gets a fresh folder, so names_in sees only that case's file.
    test::TempDir dir;
    const Json got =
        test::call("matnni_saqla", Json{{"papka", dir.path()}, {"fayl", c.fayl}, {"matn", matn}});
    if (c.saved.empty()) {
      EXPECT_EQ(got, (Json{{"xato", c.error}}));
      EXPECT_TRUE(test::names_in(dir.path()).empty());
      continue;
    }
    EXPECT_EQ(got, (Json{{"javob", dir / c.saved}}));
    EXPECT_EQ(test::names_in(dir.path()), (std::vector<std::string>{c.saved}));
    EXPECT_EQ(test::read(dir / c.saved), matn);
  }
}

TEST(MatnniSaqla, FolderRulesAndTheOrderOfRefusals) {
  test::TempDir dir;
  test::write(dir / "fayl.txt", "x");
  stdfs::create_directory(dir / "ichki");
  // This path is never created, so the existence check must fail on it.
  const std::string missing = dir / "yoq";
  struct Case {
    std::string papka;
    std::string fayl;
    Json expected;
  };
  // The folder is trimmed before it is checked: "  missing\n" is reported as plain missing.
  const Case cases[] = {
      // Both wrong: the folder is reported.
      {"  " + missing + "\n", "??", Json{{"xato", "Papka topilmadi: " + missing}}},
      {missing, "ok.txt", Json{{"xato", "Papka topilmadi: " + missing}}},
      {"", "ok.txt", Json{{"xato", "Papka topilmadi: "}}},
      // The name ".." is the folder's parent itself, which nothing replaces.
      {dir.path(), "..", Json{{"xato", "Saqlanmadi: Device or resource busy (os error 16)"}}},
      {dir.path(), "ichki", Json{{"xato", "Saqlanmadi: Is a directory (os error 21)"}}},
      // A file passes the existence test, and the write then fails.
      {dir / "fayl.txt", "ok.txt", Json{{"xato", "Saqlanmadi: Not a directory (os error 20)"}}},
      {" " + dir.path() + " ", "ok.txt", Json{{"javob", dir / "ok.txt"}}},
      {dir.path() + "/", "ok.txt", Json{{"javob", dir / "ok.txt"}}},
  };
  // All cases share one folder, so the final listing holds only the ok.txt that the two successful
  // saves wrote.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.papka + " | " + c.fayl);
    EXPECT_EQ(
        (test::call("matnni_saqla", Json{{"papka", c.papka}, {"fayl", c.fayl}, {"matn", "m"}})),
        c.expected);
  }
  // No refusal left a file behind.
  EXPECT_EQ(test::names_in(dir.path()), (std::vector<std::string>{"fayl.txt", "ichki", "ok.txt"}));
}

TEST(MatnniSaqla, OverwritesAndAnswersTheSamePath) {
  test::TempDir dir;
  const Json args1{{"papka", dir.path()}, {"fayl", "jurnal.txt"}, {"matn", "birinchi uzun matn"}};
  const Json args2{{"papka", dir.path()}, {"fayl", "jurnal.txt"}, {"matn", "ikki"}};
  // Both requests run in order; the second, shorter text must replace the first whole, leaving no
  // tail of "birinchi uzun matn".
  const auto out = test::dispatch({{{"buyruq", "matnni_saqla"}, {"args", args1}},
                                   {{"buyruq", "matnni_saqla"}, {"args", args2}}});
  ASSERT_EQ(out.size(), 2u);
  // Saving the same name twice gives the same answer path both times.
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(out[1], (Json{{"javob", dir / "jurnal.txt"}}));
  EXPECT_EQ(test::read(dir / "jurnal.txt"), "ikki");
}

TEST(MatnniSaqla, ASaveThatDoesNotFitKeepsTheEarlierFileAndLeavesNoOther) {
  const struct {
    std::string name;
    std::optional<std::string> earlier;
  } cases[] = {
      {"over an earlier record", "# eski yozuv\n"},
      {"a new name", std::nullopt},
  };
  // This 64 KiB text is larger than the 16 KiB file size limit set below, so the write must fail.
  const std::string matn(64 * 1024, 'y');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    if (c.earlier) test::write(dir / "mashina.md", *c.earlier);
    {
      // The limit lasts only for this block, so the later save runs with room again.
      test::FileSizeLimit full(16 * 1024);
      EXPECT_EQ(test::error_of(matnni_saqla(dir.path(), "mashina.md", matn)),
                "Saqlanmadi: File too large (os error 27)");
    }
    // The failed save leaves no temporary or partial file beside the earlier record, or in an
    // empty folder.
    EXPECT_EQ(test::names_in(dir.path()),
              c.earlier ? std::vector<std::string>{"mashina.md"} : std::vector<std::string>{});
    if (c.earlier) {
      EXPECT_TRUE(test::holds(dir / "mashina.md", *c.earlier));
    }
    // With room again the same save goes through and replaces the record.
    EXPECT_EQ(test::value_of(matnni_saqla(dir.path(), "mashina.md", matn)), dir / "mashina.md");
    EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{"mashina.md"});
    EXPECT_TRUE(test::holds(dir / "mashina.md", matn));
  }
}

// Any name a folder holds saves, and a record saved over keeps its mode.
TEST(MatnniSaqla, ALongestNameSavesAndARecordKeepsItsMode) {
  // 252 bytes plus ".md" give 255 bytes in all.
  const std::string longest = std::string(252, 'y') + ".md";  // 255 bytes
  const struct {
    std::string name;
    std::string fayl;
    std::optional<mode_t> earlier;  // the mode of an earlier record
  } cases[] = {
      {"a new record with a name of 255 bytes", longest, std::nullopt},
      {"over a record with a name of 255 bytes", longest, 0644},
      {"over a record only its owner reads", "mashina.md", 0600},
      {"over a record its group reads", "mashina.md", 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    if (c.earlier) {
      test::write(dir / c.fayl, "# eski yozuv\n");
      // The earlier record gets the case's mode before the save replaces it.
      ASSERT_EQ(::chmod((dir / c.fayl).c_str(), *c.earlier), 0);
    }
    EXPECT_EQ(test::value_of(matnni_saqla(dir.path(), c.fayl, "# yangi\n")), dir / c.fayl);
    EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{c.fayl});
    EXPECT_TRUE(test::holds(dir / c.fayl, "# yangi\n"));
    if (c.earlier) {
      struct stat st;
      ASSERT_EQ(::stat((dir / c.fayl).c_str(), &st), 0);
      // The 07777 mask keeps the permission bits and drops the file type bits, so the value
      // compares with the plain mode.
      EXPECT_EQ(st.st_mode & 07777, *c.earlier);
    }
  }
}

TEST(MatnniSaqla, ARelativeFolderGivesARelativeAnswer) {
  test::TempDir dir;
  // The path is taken relative to the working directory, so the answer can be checked for staying
  // relative.
  const std::string rel = stdfs::relative(dir.path(), stdfs::current_path());
  // This guards that the conversion really gave a path that is not absolute.
  ASSERT_NE(rel.front(), '/');
  EXPECT_EQ((test::call("matnni_saqla", Json{{"papka", rel}, {"fayl", "a.md"}, {"matn", "x"}})),
            (Json{{"javob", rel + "/a.md"}}));
  EXPECT_EQ(test::read(dir / "a.md"), "x");
}

// The fake file manager logs asynchronously: wait for its record.
std::vector<std::vector<std::string>> wait_for_calls(const test::FakeTool& tool) {
  std::vector<std::vector<std::string>> calls;
  // Polls until the fake tool's log records at least one run, then keeps that list.
  test::wait_until([&] {
    calls = tool.calls();
    return !calls.empty();
  });
  return calls;
}

TEST(PapkaniOch, StartsTheFileManagerWithTheTrimmedPath) {
  test::Sandbox box;
  test::FakeTool opener(box.bin(), "xdg-open");
  test::write(box.dir() / "eslatma.md", "");
  struct Case {
    std::string yol;
    std::string shown;
  };
  const Case cases[] = {
      {" \t" + box.dir().path() + "\u00A0", box.dir().path()},
      {box.dir() / "eslatma.md", box.dir() / "eslatma.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yol);
    // The log is removed so each case waits for its own run only.
    stdfs::remove(opener.path() + ".log");
    EXPECT_EQ((test::call("papkani_och", Json{{"yol", c.yol}})), (Json{{"javob", nullptr}}));
    EXPECT_EQ(wait_for_calls(opener), (std::vector<std::vector<std::string>>{{c.shown}}));
  }
}

TEST(PapkaniOch, AMissingPathIsRefusedAndNothingStarts) {
  test::Sandbox box;
  test::FakeTool opener(box.bin(), "xdg-open");
  const std::string missing = box.dir() / "yoq";
  EXPECT_EQ((test::call("papkani_och", Json{{"yol", "  " + missing + " "}})),
            (Json{{"xato", "Papka topilmadi: " + missing}}));
  EXPECT_EQ((test::call("papkani_och", Json{{"yol", " "}})), (Json{{"xato", "Papka topilmadi: "}}));
  // The tool logs asynchronously, so this waits long enough for any run to appear before its log
  // is checked as absent.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(stdfs::exists(opener.path() + ".log"));
}

TEST(PapkaniOch, AFileManagerThatCannotStartIsNotReported) {
  test::Sandbox box;
  // With PATH holding only the empty bin folder, no xdg-open can be found, yet the answer is still
  // null.
  box.env().set("PATH", box.bin());
  EXPECT_EQ((test::call("papkani_och", Json{{"yol", box.dir().path()}})),
            (Json{{"javob", nullptr}}));
  // Present but not executable.
  test::write(box.bin() + "/xdg-open", "#!/bin/sh\n");
  // Starting a file that is not executable fails too, and the answer stays null.
  EXPECT_EQ((test::call("papkani_och", Json{{"yol", box.dir().path()}})),
            (Json{{"javob", nullptr}}));
}

}  // namespace
}  // namespace kelvor
