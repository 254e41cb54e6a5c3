/*
 * Tests the kelvor::fs helpers against a real disk: how os_error words errors, exists, byte-exact
 * reads and writes, write_file_replacing, file_size, the refusal of paths holding NUL, and
 * create_folders. Each case works in a fresh test::TempDir. The replacing tests look at everything
 * a save leaves behind: the bytes, the mode, links, owner, group and hard links. They also check
 * that no extra entry remains, so a temporary file left anywhere fails them. Cases that must give
 * files to nobody or save as nobody need root. Without root they are collected and reported as one
 * skip at the end.
 */
#include "core/fs.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "support.h"

namespace kelvor::fs {
namespace {

// The message is the system's text followed by "(os error N)" with the raw errno, so these exact
// strings also pin the Linux numbers ENOENT 2 and EACCES 13.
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
  // exists follows links, so a link whose target is missing counts as absent.
  EXPECT_FALSE(exists(d / "dangling"));
  // A path under a plain file fails with ENOTDIR, and exists turns that into false rather than an
  // error.
  EXPECT_FALSE(exists(d / "f/under-a-file"));
  EXPECT_FALSE(exists(""));
}

TEST(Files, ReadWriteAndReplaceKeepBytesExactly) {
  test::TempDir d;
  // Built with an explicit length of 6 so the embedded NUL is kept; the CR LF and 0xFF bytes show
  // that no text-mode translation happens.
  const std::string bytes("a\0b\r\n\xFF", 6);
  ASSERT_TRUE(write_file(d / "x", bytes));
  EXPECT_EQ(read_file(d / "x").value(), bytes);
  ASSERT_TRUE(write_file_replacing(d / "x", "new"));
  EXPECT_EQ(read_file(d / "x").value(), "new");
  // Nothing but the target is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1);
  EXPECT_EQ(test::error_of(read_file(d / "none")), "No such file or directory (os error 2)");
  // Writing to the folder's own path gives EISDIR, number 21.
  EXPECT_EQ(test::error_of(write_file(d.path(), "x")), "Is a directory (os error 21)");
}

// A write that the disk cuts short: write_file leaves nothing (what it had
// truncated is gone either way), write_file_replacing leaves the old file.
TEST(Files, AWriteCutShortLeavesNoPartOfIt) {
  using Writer = std::expected<void, std::string> (*)(std::string_view, std::string_view);
  // Each case pairs a writer with the file before the write and the file expected after it; an
  // empty `after` means no entry at all may remain.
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
  // 64 KiB against a 16 KiB limit, so the write is sure to pass the limit partway through.
  const std::string bytes(64 * 1024, 'n');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    if (c.before) test::write(d / "x", *c.before);
    {
      // The limit object lives only in this block, so only the write runs under it and the
      // inspection below runs after it.
      test::FileSizeLimit full(16 * 1024);
      // Going past the file size limit fails with EFBIG, number 27.
      EXPECT_EQ(test::error_of(c.writer(d / "x", bytes)), "File too large (os error 27)");
    }
    // Only "x" may remain, or nothing at all, so a leftover temporary file fails here.
    EXPECT_EQ(test::names_in(d.path()),
              c.after ? std::vector<std::string>{"x"} : std::vector<std::string>{});
    if (c.after) {
      EXPECT_TRUE(test::holds(d / "x", *c.after));
    }
  }
}

// The process's umask for one case, put back after it.
class UmaskGuard {
 public:
  // umask returns the previous mask, which is kept for the destructor.
  explicit UmaskGuard(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(saved_); }
  // Copying is deleted so that no second object can put back the saved mask out of turn.
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t saved_;
};

// A file with its bytes and mode, or a link with its target, under the
// case's folder. A target starting with "/" is taken under that folder too,
// so an absolute link stays inside it.
struct Entry {
  std::string name;
  std::string bytes;
  // Used only for files; a link's mode is left at 0 and never checked.
  mode_t mode = 0;
  // When set, the entry is a link and its bytes and mode are ignored.
  std::optional<std::string> link;
};

Entry file(std::string name, std::string bytes, mode_t mode) {
  return {std::move(name), std::move(bytes), mode, std::nullopt};
}

Entry link(std::string name, std::string to) { return {std::move(name), "", 0, std::move(to)}; }

// Every entry under the folder but the folders themselves, links not
// followed: a temporary file left anywhere shows here.
std::vector<std::string> entries_under(const std::string& folder) {
  // snapshot yields pairs of a name and a kind; only the "folder" kind is dropped, because the
  // setup itself makes folders such as sub, a and b.
  std::vector<std::string> out;
  for (const auto& [name, what] : test::snapshot(folder)) {
    if (what != "folder") out.push_back(name);
  }
  return out;
}

// What a save leaves on the disk: the bytes, the mode, a link kept and
// nothing else beside them.
TEST(Files, ReplacingKeepsTheNameTheModeAndTheLinks) {
  // A name of 255 bytes, the usual longest single name on Linux filesystems.
  const std::string n255(255, 'n');
  const struct {
    std::string name;
    mode_t umask;
    std::vector<Entry> before;  // made in this order
    std::string target;
    std::string error;         // empty: saved
    std::vector<Entry> after;  // all there is afterwards
  } cases[] = {
      {"a name of 255 bytes", 022, {}, n255, "", {file(n255, "new", 0644)}},
      {"a name of 255 bytes over a file",
       022,
       {file(n255, "old", 0644)},
       n255,
       "",
       {file(n255, "new", 0644)}},
      {"a new file under umask 077", 077, {}, "x", "", {file("x", "new", 0600)}},
      {"a new file under umask 022", 022, {}, "x", "", {file("x", "new", 0644)}},
      {"a new file under umask 002", 002, {}, "x", "", {file("x", "new", 0664)}},
      {"a file only its owner reads",
       022,
       {file("x", "old", 0600)},
       "x",
       "",
       {file("x", "new", 0600)}},
      {"a file its group reads, under umask 077",
       077,
       {file("x", "old", 0640)},
       "x",
       "",
       {file("x", "new", 0640)}},
      {"a file its group writes, under umask 022",
       022,
       {file("x", "old", 0664)},
       "x",
       "",
       {file("x", "new", 0664)}},
      {"a relative link",
       022,
       {file("real", "old", 0600), link("x", "real")},
       "x",
       "",
       {file("real", "new", 0600), link("x", "real")}},
      {"an absolute link",
       022,
       {file("sub/real", "old", 0640), link("x", "/sub/real")},
       "x",
       "",
       {file("sub/real", "new", 0640), link("x", "/sub/real")}},
      // Each relative target read from its own link's folder.
      {"a chain of links",
       022,
       {file("b/real", "old", 0600), link("a/to-b", "../b/real"), link("x", "a/to-b")},
       "x",
       "",
       {file("b/real", "new", 0600), link("a/to-b", "../b/real"), link("x", "a/to-b")}},
      {"a link that names no file yet",
       077,
       {link("x", "sub/made")},
       "x",
       "",
       {file("sub/made", "new", 0600), link("x", "sub/made")}},
      {"a loop of links",
       022,
       {link("x", "y"), link("y", "x")},
       "x",
       "Too many levels of symbolic links (os error 40)",
       {link("x", "y"), link("y", "x")}},
      {"a link into a folder that is missing",
       022,
       {file("real", "old", 0600), link("x", "none/real")},
       "x",
       "No such file or directory (os error 2)",
       {file("real", "old", 0600), link("x", "none/real")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    // sub is made for every case, so "/sub/real" and "sub/made" always have a parent folder.
    std::filesystem::create_directories(d / "sub");
    // A target starting with "/" is rebased under the case folder: "/sub/real" becomes the temp
    // path plus "/sub/real". Any other target is kept as it is. The target must not be empty,
    // since its first byte is read.
    const auto under = [&](const std::string& to) { return to[0] == '/' ? d.path() + to : to; };
    for (const Entry& e : c.before) {
      // Creates the parent folders for nested names such as "b/real" or "a/to-b" before the entry
      // itself is made.
      std::filesystem::create_directories(std::filesystem::path(d / e.name).parent_path());
      if (e.link) {
        std::filesystem::create_symlink(under(*e.link), d / e.name);
      } else {
        test::write(d / e.name, e.bytes);
        // chmod after the write sets the exact mode, whatever the current umask would have given
        // the new file.
        ASSERT_EQ(::chmod((d / e.name).c_str(), e.mode), 0);
      }
    }
    {
      // The case's umask applies only to the save; the guard puts back the old mask before the
      // results are inspected.
      UmaskGuard mask(c.umask);
      const auto r = write_file_replacing(d / c.target, "new");
      if (c.error.empty()) {
        EXPECT_TRUE(r.has_value()) << r.error();
      } else {
        EXPECT_EQ(test::error_of(r), c.error);
      }
    }
    std::vector<std::string> names;
    for (const Entry& e : c.after) {
      names.push_back(e.name);
      SCOPED_TRACE(e.name);
      struct stat st {};
      // lstat does not follow links, so a link is checked as a link and not as its target.
      if (::lstat((d / e.name).c_str(), &st) != 0) {
        ADD_FAILURE() << "missing";
      } else if (e.link) {
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "not a link";
        std::error_code ec;
        // The error_code overload gives an empty path instead of throwing when the entry is not a
        // link.
        EXPECT_EQ(std::filesystem::read_symlink(d / e.name, ec).string(), under(*e.link));
      } else {
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "not a plain file";
        // 07777 keeps the permission bits and the setuid, setgid and sticky bits, and drops the
        // file type.
        EXPECT_EQ(st.st_mode & 07777, e.mode);
        EXPECT_TRUE(test::holds(d / e.name, e.bytes));
      }
    }
    std::sort(names.begin(), names.end());
    // Any entry not listed in `after`, such as a leftover temporary file, makes these lists
    // differ.
    EXPECT_EQ(entries_under(d.path()), names);
  }
}

// Who owns a file or saves one: the suite's own user, root (the suite's
// user when it runs as root) or nobody, an ordinary user root can become.
enum class Who { self, root, nobody };

struct Ids {
  uid_t uid;
  gid_t gid;
};

// The save made by a child that has become `as`, told back through a pipe:
// "+" saved, "-" and the error, nothing when the child could not become it.
std::expected<void, std::string> save_as(Ids as, const std::string& path, std::string_view bytes) {
  // A pipe carries the child's verdict back to the parent.
  int ends[2];
  if (::pipe(ends) != 0) return std::unexpected("no pipe: " + os_error(errno));
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    // Supplementary groups are dropped first. The gid is set before the uid because, once the uid
    // is no longer root, setgid would fail. If any step fails, the child writes nothing.
    if (::setgroups(0, nullptr) == 0 && ::setgid(as.gid) == 0 && ::setuid(as.uid) == 0) {
      const auto r = write_file_replacing(path, bytes);
      // One message only: "+" on success, or "-" followed by the error text.
      write_all(ends[1], r ? "+" : "-" + r.error());
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string told;
  char buf[256];
  // Reads until end of file, which comes once the child exits and its write end closes, since the
  // parent closed its own copy. EINTR is retried, and any other read error stops the loop.
  for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) != 0;) {
    if (n > 0) told.append(buf, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(ends[0]);
  int status = 0;
  // The child exits with status 0 on every path. So a failed fork, a failed wait, a nonzero status
  // or an empty message all mean the child never saved as the user it was meant to be.
  if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0 || told.empty()) {
    return std::unexpected("the saver did not become the user it should be");
  }
  if (told == "+") return {};
  // substr(1) drops the leading "-" and returns the save's own error text.
  return std::unexpected(told.substr(1));
}

// A file of the case's folder with its bytes, mode, owner and group.
struct Owned {
  std::string name;
  std::string bytes;
  mode_t mode;
  Who owner, group;
};

// What the in-place write kept, kept by a save as root and as an ordinary
// user: the owner and group, a folder the saver may not write, another's
// file in a sticky folder, a file the saver may not write, a second name.
TEST(Files, SavingOverAFileKeepsWhatTheInPlaceWriteKept) {
  using enum Who;
  // Each case names who saves and the folder's mode and owner. It also lists the files before the
  // save, an optional second hard-link name, the expected error and every file expected after the
  // save.
  const struct {
    std::string name;
    Who saver;
    mode_t folder_mode;
    Who folder_owner;
    std::vector<Owned> before;
    std::optional<std::string> second_name;  // a hard link to x, made before
    std::string error;                       // empty: saved
    std::vector<Owned> after;                // all there is afterwards
  } cases[] = {
      {"root saves over a record of nobody's",
       root,
       0755,
       root,
       {{"x", "old", 0640, nobody, nobody}},
       std::nullopt,
       "",
       {{"x", "new", 0640, nobody, nobody}}},
      {"nobody saves its record of a group it is not in",
       nobody,
       0755,
       nobody,
       {{"x", "old", 0664, nobody, root}},
       std::nullopt,
       "",
       {{"x", "new", 0664, nobody, root}}},
      {"nobody saves a record it may write in a folder it may not",
       nobody,
       0755,
       root,
       {{"x", "old", 0666, root, root}},
       std::nullopt,
       "",
       {{"x", "new", 0666, root, root}}},
      {"nobody saves over root's record in a sticky folder",
       nobody,
       01777,
       root,
       {{"x", "old", 0666, root, root}},
       std::nullopt,
       "",
       {{"x", "new", 0666, root, root}}},
      {"nobody saves over its read-only record",
       nobody,
       0755,
       nobody,
       {{"x", "old", 0444, nobody, nobody}},
       std::nullopt,
       "Permission denied (os error 13)",
       {{"x", "old", 0444, nobody, nobody}}},
      // As its in-place write would: root may write any file.
      {"root saves over its read-only record",
       root,
       0755,
       root,
       {{"x", "old", 0444, root, root}},
       std::nullopt,
       "",
       {{"x", "new", 0444, root, root}}},
      {"nobody saves a new record in a folder it may not write",
       nobody,
       0755,
       root,
       {},
       std::nullopt,
       "Permission denied (os error 13)",
       {}},
      {"a record with a second name",
       self,
       0755,
       self,
       {{"x", "old", 0640, self, self}},
       "y",
       "",
       {{"x", "new", 0640, self, self}, {"y", "new", 0640, self, self}}},
  };
  // getpwnam can return null. The nobody branch of ids dereferences pw, but only cases that pass
  // the check below call it, and that check needs a non-null pw.
  const passwd* pw = ::getpwnam("nobody");
  const auto ids = [&](Who w) {
    switch (w) {
      case self:
        return Ids{::geteuid(), ::getegid()};
      case root:
        return Ids{0, 0};
      case nobody:
        // Falls through to the nobody ids after the switch.
        break;
    }
    return Ids{pw->pw_uid, pw->pw_gid};
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case needs root as soon as any saver, folder owner, file owner or file group is not the
    // suite's own user.
    bool needs_root = c.saver != self || c.folder_owner != self;
    for (const Owned& f : c.before) needs_root |= f.owner != self || f.group != self;
    // Skipped cases are gathered rather than ending the test, so the others still run.
    if (needs_root && (::geteuid() != 0 || pw == nullptr)) {
      skipped += "; " + c.name;
      continue;
    }
    test::TempDir d;
    // Nobody passes through to the case's folder.
    ASSERT_EQ(::chmod(d.path().c_str(), 0711), 0);
    const std::string folder = d / "f";
    // The folder starts as 0700 and gets the case's owner and mode only after its files and second
    // name exist.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const Owned& f : c.before) {
      const std::string file = folder + "/" + f.name;
      test::write(file, f.bytes);
      ASSERT_EQ(::chown(file.c_str(), ids(f.owner).uid, ids(f.group).gid), 0);
      ASSERT_EQ(::chmod(file.c_str(), f.mode), 0);
    }
    const std::string x = folder + "/x";
    if (c.second_name) {
      // The hard link is made while the folder still has its setup mode.
      ASSERT_EQ(::link(x.c_str(), (folder + "/" + *c.second_name).c_str()), 0);
    }
    ASSERT_EQ(::chown(folder.c_str(), ids(c.folder_owner).uid, ids(c.folder_owner).gid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);

    // Only nobody saves through a child process; root and self save in this process, and the root
    // cases run only when the suite is root.
    const auto r =
        c.saver == nobody ? save_as(ids(nobody), x, "new") : write_file_replacing(x, "new");
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error();
    } else {
      EXPECT_EQ(test::error_of(r), c.error);
    }
    std::vector<std::string> names;
    for (const Owned& f : c.after) {
      SCOPED_TRACE(f.name);
      names.push_back(f.name);
      struct stat st {};
      // ASSERT returns from the whole test, so a missing file also stops the cases after it.
      ASSERT_EQ(::lstat((folder + "/" + f.name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "not a plain file";
      EXPECT_EQ(st.st_mode & 07777, f.mode);
      EXPECT_EQ(st.st_uid, ids(f.owner).uid);
      EXPECT_EQ(st.st_gid, ids(f.group).gid);
      EXPECT_TRUE(test::holds(folder + "/" + f.name, f.bytes));
    }
    if (c.second_name) {
      struct stat first {
      }, second{};
      ASSERT_EQ(::stat(x.c_str(), &first), 0);
      ASSERT_EQ(::stat((folder + "/" + *c.second_name).c_str(), &second), 0);
      // The same inode for both names shows the save wrote into the existing file instead of
      // putting a new file under one name.
      EXPECT_EQ(first.st_ino, second.st_ino) << "split into two files";
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entries_under(folder), names);
  }
  if (!skipped.empty()) {
    // The skip comes after every case has run and lists the names of the cases that were skipped.
    GTEST_SKIP() << "these need root, to give files to nobody and to save as nobody" << skipped;
  }
}

TEST(FileSize, CountsTheBytesOrGivesTheSystemsError) {
  test::TempDir d;
  test::write(d / "f", "12345");
  EXPECT_EQ(file_size(d / "f").value(), 5u);
  EXPECT_EQ(test::error_of(file_size(d / "none")), "No such file or directory (os error 2)");
  // A folder's path gives EISDIR rather than a size.
  EXPECT_EQ(test::error_of(file_size(d.path())), "Is a directory (os error 21)");
}

TEST(Nul, APathHoldingOneIsRefusedAndNothingIsTouched) {
  test::TempDir d;
  test::write(d / "f", "old");
  // A one-byte string holding NUL; std::string keeps it inside the paths built below.
  const std::string nul(1, '\0');
  // Cut at the NUL, each path would name the existing file or a new folder.
  const std::string file = d / "f" + nul + "x";
  const std::string folder = d / "new" + nul + "/sub";
  // The NUL refusal uses EINVAL, number 22, with its own text in place of the system's.
  EXPECT_EQ(nul_error(), "text holds a NUL character (os error 22)");
  EXPECT_TRUE(holds_nul(file));
  EXPECT_FALSE(holds_nul(d / "f"));
  // exists gives false rather than checking the path cut at the NUL, which would name the existing
  // file.
  EXPECT_FALSE(exists(file));
  EXPECT_EQ(test::error_of(file_size(file)), nul_error());
  EXPECT_EQ(test::error_of(read_file(file)), nul_error());
  EXPECT_EQ(test::error_of(write_file(file, "new")), nul_error());
  EXPECT_EQ(test::error_of(write_file_replacing(file, "new")), nul_error());
  EXPECT_EQ(test::error_of(create_folders(folder)), nul_error());
  // The existing file is unchanged and the folder still holds only it, so no "new" folder was
  // made.
  EXPECT_EQ(test::read(d / "f"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1);
}

TEST(CreateFolders, MakesEveryMissingLevel) {
  test::TempDir d;
  // Every missing level, a, b and c, is made in one call.
  EXPECT_TRUE(create_folders(d / "a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(d / "a/b/c"));
  // Folders that already exist are a success, not an error.
  EXPECT_TRUE(create_folders(d / "a/b"));
  test::write(d / "file", "");
  // A path that is already a plain file fails with EEXIST, number 17.
  EXPECT_EQ(test::error_of(create_folders(d / "file")), "File exists (os error 17)");
  // A level under a plain file fails with ENOTDIR, number 20.
  EXPECT_EQ(test::error_of(create_folders(d / "file/sub")), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace kelvor::fs
