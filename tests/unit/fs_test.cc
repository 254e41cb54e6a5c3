#include "core/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "support.h"

namespace kelvor::fs {
namespace {

TEST(OsError, IsTheSystemMessageWithItsNumber) {
  EXPECT_EQ(os_error(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error(EACCES), "Permission denied (os error 13)");
}

TEST(Exists, FollowsLinksAndCountsFolders) {
  test::TempDir d;
  test::write(d / "f", "x");
  std::filesystem::create_directory(d / "dir");
  std::filesystem::create_symlink(d / "f", d / "good");
  std::filesystem::create_symlink(d / "missing", d / "dangling");
  EXPECT_TRUE(exists(d / "f"));
  EXPECT_TRUE(exists(d / "dir"));
  EXPECT_TRUE(exists(d / "good"));
  EXPECT_FALSE(exists(d / "dangling"));
  EXPECT_FALSE(exists(d / "f/under-a-file"));
  EXPECT_FALSE(exists(""));
}

TEST(Files, ReadWriteAndReplaceKeepBytesExactly) {
  test::TempDir d;
  const std::string bytes("a\0b\r\n\xFF", 6);
  ASSERT_TRUE(write_file(d / "x", bytes));
  EXPECT_EQ(read_file(d / "x").value(), bytes);
  ASSERT_TRUE(write_file_replacing(d / "x", "new"));
  EXPECT_EQ(read_file(d / "x").value(), "new");
  // Nothing but the target is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1);
  EXPECT_EQ(test::error_of(read_file(d / "none")), "No such file or directory (os error 2)");
  EXPECT_EQ(test::error_of(write_file(d.path(), "x")), "Is a directory (os error 21)");
}

TEST(Files, ReplacingIntoAFolderThatCannotBeWrittenLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  test::TempDir d;
  ASSERT_TRUE(write_file(d / "x", "old"));
  ::chmod(d.path().c_str(), 0500);
  EXPECT_EQ(test::error_of(write_file_replacing(d / "x", "new")),
            "Permission denied (os error 13)");
  ::chmod(d.path().c_str(), 0700);
  EXPECT_EQ(read_file(d / "x").value(), "old");
}

// A write that the disk cuts short: write_file leaves nothing (what it had
// truncated is gone either way), write_file_replacing leaves the old file.
TEST(Files, AWriteCutShortLeavesNoPartOfIt) {
  using Writer = std::expected<void, std::string> (*)(std::string_view, std::string_view);
  const struct {
    std::string name;
    Writer writer;
    std::optional<std::string> before, after;
  } cases[] = {
      {"a new file", write_file, std::nullopt, std::nullopt},
      {"over a file", write_file, "old", std::nullopt},
      {"a new file, replacing", write_file_replacing, std::nullopt, std::nullopt},
      {"over a file, replacing", write_file_replacing, "old", "old"},
  };
  const std::string bytes(64 * 1024, 'n');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    if (c.before) test::write(d / "x", *c.before);
    {
      test::FileSizeLimit full(16 * 1024);
      EXPECT_EQ(test::error_of(c.writer(d / "x", bytes)), "File too large (os error 27)");
    }
    EXPECT_EQ(test::names_in(d.path()),
              c.after ? std::vector<std::string>{"x"} : std::vector<std::string>{});
    if (c.after) {
      EXPECT_TRUE(test::holds(d / "x", *c.after));
    }
  }
}

TEST(FileSize, CountsTheBytesOrGivesTheSystemsError) {
  test::TempDir d;
  test::write(d / "f", "12345");
  EXPECT_EQ(file_size(d / "f").value(), 5u);
  EXPECT_EQ(test::error_of(file_size(d / "none")), "No such file or directory (os error 2)");
  EXPECT_EQ(test::error_of(file_size(d.path())), "Is a directory (os error 21)");
}

TEST(Nul, APathHoldingOneIsRefusedAndNothingIsTouched) {
  test::TempDir d;
  test::write(d / "f", "old");
  const std::string nul(1, '\0');
  // Cut at the NUL, each path would name the existing file or a new folder.
  const std::string file = d / "f" + nul + "x";
  const std::string folder = d / "new" + nul + "/sub";
  EXPECT_EQ(nul_error(), "text holds a NUL character (os error 22)");
  EXPECT_TRUE(holds_nul(file));
  EXPECT_FALSE(holds_nul(d / "f"));
  EXPECT_FALSE(exists(file));
  EXPECT_EQ(test::error_of(file_size(file)), nul_error());
  EXPECT_EQ(test::error_of(read_file(file)), nul_error());
  EXPECT_EQ(test::error_of(write_file(file, "new")), nul_error());
  EXPECT_EQ(test::error_of(write_file_replacing(file, "new")), nul_error());
  EXPECT_EQ(test::error_of(create_folders(folder)), nul_error());
  EXPECT_EQ(test::read(d / "f"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1);
}

TEST(CreateFolders, MakesEveryMissingLevel) {
  test::TempDir d;
  EXPECT_TRUE(create_folders(d / "a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(d / "a/b/c"));
  EXPECT_TRUE(create_folders(d / "a/b"));
  test::write(d / "file", "");
  EXPECT_EQ(test::error_of(create_folders(d / "file")), "File exists (os error 17)");
  EXPECT_EQ(test::error_of(create_folders(d / "file/sub")), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace kelvor::fs
