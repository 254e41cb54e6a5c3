// Writes through kelvor-dispatch with a shim preloaded: one that makes fsync
// fail with EIO, since a write is whole only once the disk holds it, so each
// must be told as failed and leave no part of itself; and one that logs the
// steps of each write in the order they reach the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "support.h"

namespace kelvor {
namespace {

namespace stdfs = std::filesystem;

const std::string kEio = "Input/output error (os error 5)";

// A case's texts name the sandbox's folder as {root}.
constexpr std::string_view kRoot = "{root}";

std::string rooted(std::string text, const std::string& root) {
  for (size_t at; (at = text.find(kRoot)) != std::string::npos;) {
    text.replace(at, kRoot.size(), root);
  }
  return text;
}

Json rooted(const Json& j, const std::string& root) {
  if (j.is_string()) return rooted(j.get<std::string>(), root);
  Json out = j;
  if (j.is_structured()) {
    for (auto& v : out) v = rooted(v, root);
  }
  return out;
}

// The backup's files in capture order; the fake adb answers each with "data\n",
// a package list with one package line (words without one are an error).
const std::string kBackupFiles[] = {
    "getprop.txt",        "paketlar.txt",          "paketlar-user.txt",
    "paketlar-tizim.txt", "paketlar-yashirin.txt", "sozlama-system.txt",
    "sozlama-secure.txt", "sozlama-global.txt",    "jurnal-oldin.txt",
};

// What a backup file holds: the hidden packages' is the disabled list's line.
std::string capture(const std::string& file) {
  return file.starts_with("paketlar") ? "package:data\n" : "data\n";
}

// The answer of a backup in {root}/zaxiralar/b whose named files were not written.
Json backup_answer(const std::set<std::string>& unwritten) {
  Json rows = Json::array();
  std::string names;
  for (const std::string& file : kBackupFiles) {
    const bool lost = unwritten.contains(file);
    const int size = static_cast<int>(capture(file).size());
    rows.push_back({{"nom", file}, {"bayt", lost ? 0 : size}, {"ok", !lost}});
    if (lost) names += (names.empty() ? "" : ", ") + file;
  }
  return {{"javob",
           {{"papka", "{root}/zaxiralar/b"},
            {"fayllar", rows},
            {"hammasi_ok", false},
            {"xabar", "🔴 ZAXIRA TO'LIQ EMAS. Yozilmagan fayl(lar): " + names + " (" + kEio +
                          "). Yozilmagan yoki bo'sh fayl zaxira emas — sabab aniqlanmaguncha "
                          "DAVOM ETMANG."}}}};
}

// The backup's files that were written, each with what adb gave.
std::map<std::string, std::string> backup_files(const std::set<std::string>& unwritten) {
  std::map<std::string, std::string> out;
  for (const std::string& file : kBackupFiles) {
    if (!unwritten.contains(file)) out["zaxiralar/b/" + file] = capture(file);
  }
  return out;
}

// Every file and link under the sandbox but the fake tools, with its bytes.
std::map<std::string, std::string> files_under(const std::string& root) {
  auto out = test::snapshot(root);
  std::erase_if(out,
                [](const auto& e) { return e.second == "folder" || e.first.starts_with("bin/"); });
  return out;
}

Json request(const std::string& command, const Json& args) {
  return {{"buyruq", command}, {"args", args}};
}

// adb answers every capture "data"; the screenshot, an image: the PNG
// signature alone.
Json device_answers() {
  const Json screen{{"args", {"-s", "S1", "exec-out", "screencap", "-p"}},
                    {"stdout_b64", "iVBORw0KGgo="}};
  const Json packages{{"prefix", {"-s", "S1", "shell", "pm", "list", "packages"}},
                      {"stdout", "package:data\n"}};
  return Json{{"rules", {screen, packages}}, {"default", {{"stdout", "data\n"}}}};
}

// Runs the sandbox's kelvor-dispatch with the shim preloaded; the shim comes
// before the sanitizers' runtime in a sanitized build.
void preload(test::Sandbox& box, const std::string& shim) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  box.env().set("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                    "verify_asan_link_order=0");
  box.env().set("LD_PRELOAD", shim);
}

TEST(Flush, AWriteWhoseFlushFailsIsToldAndLeavesNoPartOfIt) {
  const std::string earlier_settings = R"({"adb_yoli":"/eski/adb"})";
  const std::string settings_after_backup =
      "{\n  \"adb_yoli\": null,\n  \"scrcpy_yoli\": null,\n"
      "  \"zaxira_ildizi\": \"{root}/zaxiralar\",\n  \"emulator_yoli\": null,\n"
      "  \"nusxa_id\": null\n}";
  const std::string settings_with_adb =
      "{\n  \"adb_yoli\": \"{root}/bin/adb\",\n  \"scrcpy_yoli\": null,\n"
      "  \"zaxira_ildizi\": null,\n  \"emulator_yoli\": null,\n  \"nusxa_id\": null\n}";
  std::map<std::string, std::string> one_lost = backup_files({"sozlama-secure.txt"});
  one_lost["config/kelvor/sozlama.json"] = settings_after_backup;
  const struct {
    std::string name;
    std::vector<std::string> folders;           // made first, under the sandbox
    std::map<std::string, std::string> before;  // files, under the sandbox
    std::optional<std::string> only;            // the flushes that fail; all without it
    Json request;
    Json answer;
    std::map<std::string, std::string> after;  // all there is afterwards
  } cases[] = {
      {"a text saved over an earlier one",
       {"yozuvlar"},
       {{"yozuvlar/mashina.md", "# eski yozuv\n"}},
       std::nullopt,
       request("matnni_saqla",
               {{"papka", "{root}/yozuvlar"}, {"fayl", "mashina.md"}, {"matn", "# yangi\n"}}),
       {{"xato", "Saqlanmadi: " + kEio}},
       {{"yozuvlar/mashina.md", "# eski yozuv\n"}}},
      {"a tool's path saved over earlier settings",
       {"config/kelvor"},
       {{"config/kelvor/sozlama.json", earlier_settings}},
       std::nullopt,
       request("adb_yolini_belgila", {{"yol", "{root}/bin/adb"}}),
       {{"xato", "Sozlama saqlanmadi: " + kEio}},
       {{"config/kelvor/sozlama.json", earlier_settings}}},
      {"a screenshot",
       {"suratlar"},
       {},
       std::nullopt,
       request("ekran_surati", {{"serial", "S1"}, {"papka", "{root}/suratlar"}}),
       {{"xato", "Saqlanmadi: " + kEio}},
       {}},
      // The new folder is not made to last: its root's flush fails too.
      {"a backup whose every flush fails",
       {"zaxiralar"},
       {},
       std::nullopt,
       request("zaxira",
               {{"sorov", {{"serial", "S1"}, {"ildiz", "{root}/zaxiralar"}, {"nom", "b"}}}}),
       {{"xato", "Papka yaratilmadi ({root}/zaxiralar/b): " + kEio}},
       {}},
      {"a backup whose every file's flush fails",
       {"zaxiralar"},
       {},
       ".txt",
       request("zaxira",
               {{"sorov", {{"serial", "S1"}, {"ildiz", "{root}/zaxiralar"}, {"nom", "b"}}}}),
       backup_answer({kBackupFiles, kBackupFiles + std::size(kBackupFiles)}),
       {{"config/kelvor/sozlama.json", settings_after_backup}}},
      // A new file is whole only once its folder holds its name.
      {"a backup whose folder's flush fails",
       {"zaxiralar"},
       {},
       "zaxiralar/b",
       request("zaxira",
               {{"sorov", {{"serial", "S1"}, {"ildiz", "{root}/zaxiralar"}, {"nom", "b"}}}}),
       backup_answer({kBackupFiles, kBackupFiles + std::size(kBackupFiles)}),
       {{"config/kelvor/sozlama.json", settings_after_backup}}},
      {"a screenshot whose folder's flush fails",
       {"suratlar"},
       {},
       "suratlar",
       request("ekran_surati", {{"serial", "S1"}, {"papka", "{root}/suratlar"}}),
       {{"xato", "Saqlanmadi: " + kEio}},
       {}},
      // The rename is done and cannot be taken back, but a crash may undo it.
      {"a text saved over an earlier one, whose folder's flush fails",
       {"yozuvlar"},
       {{"yozuvlar/mashina.md", "# eski yozuv\n"}},
       "yozuvlar",
       request("matnni_saqla",
               {{"papka", "{root}/yozuvlar"}, {"fayl", "mashina.md"}, {"matn", "# yangi\n"}}),
       {{"xato", "Saqlanmadi: " + kEio}},
       {{"yozuvlar/mashina.md", "# yangi\n"}}},
      {"a new text whose folder's flush fails",
       {"yozuvlar"},
       {},
       "yozuvlar",
       request("matnni_saqla",
               {{"papka", "{root}/yozuvlar"}, {"fayl", "mashina.md"}, {"matn", "# yangi\n"}}),
       {{"xato", "Saqlanmadi: " + kEio}},
       {}},
      {"settings whose folder's flush fails",
       {"config/kelvor"},
       {{"config/kelvor/sozlama.json", earlier_settings}},
       "config/kelvor",
       request("adb_yolini_belgila", {{"yol", "{root}/bin/adb"}}),
       {{"xato", "Sozlama saqlanmadi: " + kEio}},
       {{"config/kelvor/sozlama.json", settings_with_adb}}},
      {"a backup with one file whose flush fails",
       {"zaxiralar"},
       {},
       "sozlama-secure.txt",
       request("zaxira",
               {{"sorov", {{"serial", "S1"}, {"ildiz", "{root}/zaxiralar"}, {"nom", "b"}}}}),
       backup_answer({"sozlama-secure.txt"}),
       one_lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    const std::string root = box.dir().path();
    test::FakeTool adb(box.bin(), "adb", device_answers());
    for (const auto& folder : c.folders) stdfs::create_directories(box.dir() / folder);
    for (const auto& [name, bytes] : c.before) test::write(box.dir() / name, bytes);
    preload(box, KELVOR_EIO_FSYNC);
    box.env().set("EIO_FSYNC_ONLY", c.only);

    const auto out = test::dispatch({rooted(c.request, root)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], rooted(c.answer, root));
    std::map<std::string, std::string> after;
    for (const auto& [name, bytes] : c.after) after[name] = rooted(bytes, root);
    EXPECT_EQ(files_under(root), after);
  }
}

// The steps of the writes that reach the disk, from the log of the shim,
// without the fake tools' own: each path from the sandbox ({root} itself as
// "."), a temporary file's pid and count as T.
std::vector<std::string> steps(const std::string& root) {
  static const std::regex temporary(R"(\.kelvor-[0-9]+-[0-9]+)");
  std::vector<std::string> out;
  std::istringstream log(test::read(root + "/flushes.log"));
  for (std::string line; std::getline(log, line);) {
    if (line.find(root + "/bin/") != std::string::npos) continue;
    std::string step;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      if (word == root) {
        word = ".";
      } else if (word.starts_with(root + "/")) {
        word.erase(0, root.size() + 1);
      }
      step += (step.empty() ? "" : " ") + std::regex_replace(word, temporary, ".kelvor-T");
    }
    out.push_back(step);
  }
  return out;
}

// What a save replaces is on the disk once the folder is flushed after the
// rename; a new file, once it is flushed after the file is made; a new
// folder, once its parent is flushed after it is made.
TEST(Flush, AWriteFlushesTheFolderThatHoldsWhatItMade) {
  const std::vector<std::string> text_saved = {
      "create yozuvlar/.kelvor-T",
      "flush yozuvlar/.kelvor-T",
      "rename yozuvlar/.kelvor-T yozuvlar/mashina.md",
      "flush yozuvlar",
  };
  const std::vector<std::string> settings_saved = {
      "mkdir config",
      "flush .",
      "mkdir config/kelvor",
      "flush config",
      "create config/kelvor/.kelvor-T",
      "flush config/kelvor/.kelvor-T",
      "rename config/kelvor/.kelvor-T config/kelvor/sozlama.json",
      "flush config/kelvor",
  };
  std::vector<std::string> backup_saved = {"mkdir zaxiralar/b", "flush zaxiralar"};
  backup_saved.insert(backup_saved.end(), settings_saved.begin(), settings_saved.end());
  for (const std::string& file : kBackupFiles) {
    backup_saved.insert(backup_saved.end(), {"create zaxiralar/b/" + file,
                                             "flush zaxiralar/b/" + file, "flush zaxiralar/b"});
  }
  const struct {
    std::string name;
    std::vector<std::string> folders;           // made first, under the sandbox
    std::map<std::string, std::string> before;  // files, under the sandbox
    Json request;
    std::vector<std::string> steps;
  } cases[] = {
      {"a text saved over an earlier one",
       {"yozuvlar"},
       {{"yozuvlar/mashina.md", "# eski yozuv\n"}},
       request("matnni_saqla",
               {{"papka", "{root}/yozuvlar"}, {"fayl", "mashina.md"}, {"matn", "# yangi\n"}}),
       text_saved},
      {"a new text",
       {"yozuvlar"},
       {},
       request("matnni_saqla",
               {{"papka", "{root}/yozuvlar"}, {"fayl", "mashina.md"}, {"matn", "# yangi\n"}}),
       text_saved},
      {"settings in folders made for them",
       {},
       {},
       request("adb_yolini_belgila", {{"yol", "{root}/bin/adb"}}),
       settings_saved},
      {"a screenshot",
       {"suratlar"},
       {},
       request("ekran_surati", {{"serial", "S1"}, {"papka", "{root}/suratlar"}}),
       {"create suratlar/ekran.png", "flush suratlar/ekran.png", "flush suratlar"}},
      {"a backup",
       {"zaxiralar"},
       {},
       request("zaxira",
               {{"sorov", {{"serial", "S1"}, {"ildiz", "{root}/zaxiralar"}, {"nom", "b"}}}}),
       backup_saved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    const std::string root = box.dir().path();
    test::FakeTool adb(box.bin(), "adb", device_answers());
    for (const auto& folder : c.folders) stdfs::create_directories(box.dir() / folder);
    for (const auto& [name, bytes] : c.before) test::write(box.dir() / name, bytes);
    preload(box, KELVOR_FLUSH_LOG);
    box.env().set("FLUSH_LOG", root + "/flushes.log");

    const auto out = test::dispatch({rooted(c.request, root)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].contains("javob")) << out[0];
    EXPECT_EQ(steps(root), c.steps);
  }
}

// An ext4 disk of its own, made from an image in the sandbox and mounted;
// unmounted however the test ends. Needs root and a loop device.
class Disk {
 public:
  explicit Disk(const test::Sandbox& box)
      : image_(box.dir() / "disk.img"), folder_(box.dir() / "disk") {
    stdfs::create_directories(folder_);
    std::ofstream(image_).close();
    stdfs::resize_file(image_, 64 << 20);
    if (!ran("/usr/sbin/mkfs.ext4", {"-q", "-F", image_})) return;
    mount();
  }
  ~Disk() { unmount(); }

  // Why the disk could not be had; empty while it is mounted.
  const std::string& why_not() const { return why_not_; }
  const std::string& folder() const { return folder_; }

  void mount() { mounted_ = ran("/usr/bin/mount", {"-o", "loop", image_, folder_}); }
  void unmount() {
    if (mounted_) mounted_ = !ran("/usr/bin/umount", {folder_});
  }

 private:
  bool ran(const std::string& program, const std::vector<std::string>& args) {
    const auto r = process::run(program, args);
    if (r && r->exit_code == 0) {
      why_not_.clear();
      return true;
    }
    why_not_ = program + ": " + (r ? r->err : r.error());
    return false;
  }

  std::string image_;
  std::string folder_;
  std::string why_not_;
  bool mounted_ = false;
};

// A power cut right after the answer: the file system is shut down without
// flushing its journal, so that only what reached the disk is found when it
// is mounted again. What the answer called saved must be there, whole, and
// nothing else. One write a disk: a later flush would carry an earlier
// write's names to the disk with it.
TEST(Flush, WhatAnAnswerCalledSavedOutlivesAPowerCut) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs root";
  const std::map<std::string, std::string> earlier = {{"yozuvlar/eski.md", "# eski yozuv\n"}};
  std::map<std::string, std::string> backup = backup_files({});
  backup.insert(earlier.begin(), earlier.end());
  const struct {
    std::string name;
    Json request;
    std::map<std::string, std::string> after;
  } cases[] = {
      {"a text saved over an earlier one",
       request("matnni_saqla",
               {{"papka", "{root}/yozuvlar"}, {"fayl", "eski.md"}, {"matn", "# yangi\n"}}),
       {{"yozuvlar/eski.md", "# yangi\n"}}},
      {"a new text",
       request("matnni_saqla",
               {{"papka", "{root}/yozuvlar"}, {"fayl", "yangi.md"}, {"matn", "# yangi\n"}}),
       {{"yozuvlar/eski.md", "# eski yozuv\n"}, {"yozuvlar/yangi.md", "# yangi\n"}}},
      {"a screenshot",
       request("ekran_surati", {{"serial", "S1"}, {"papka", "{root}/suratlar"}}),
       {{"yozuvlar/eski.md", "# eski yozuv\n"},
        {"suratlar/ekran.png", std::string("\x89PNG\r\n\x1a\n", 8)}}},
      {"a backup",
       request("zaxira",
               {{"sorov", {{"serial", "S1"}, {"ildiz", "{root}/zaxiralar"}, {"nom", "b"}}}}),
       backup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    test::FakeTool adb(box.bin(), "adb", device_answers());
    Disk disk(box);
    if (!disk.why_not().empty()) GTEST_SKIP() << "no disk to cut: " << disk.why_not();
    const std::string root = disk.folder();
    for (const char* folder : {"yozuvlar", "suratlar", "zaxiralar"}) {
      stdfs::create_directories(root + "/" + folder);
    }
    for (const auto& [name, bytes] : earlier) test::write(root + "/" + name, bytes);
    ::sync();

    const auto out = test::dispatch({rooted(c.request, root)});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].contains("javob")) << out[0];
    const auto cut = process::run(KELVOR_CUT_DISK, {root});
    ASSERT_TRUE(cut && cut->exit_code == 0) << (cut ? cut->err : cut.error());
    disk.unmount();
    disk.mount();
    ASSERT_EQ(disk.why_not(), "");
    EXPECT_EQ(files_under(root), c.after);
  }
}

}  // namespace
}  // namespace kelvor
