// Writes whose flush to the disk fails, through kelvor-dispatch with a shim
// preloaded that makes fsync fail with EIO: a write is whole only once the
// disk holds it, so each must be told as failed and leave no part of itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "core/json.h"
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

// The backup's files in capture order; the fake adb answers each with "data\n".
const std::string kBackupFiles[] = {
    "getprop.txt",        "paketlar.txt",          "paketlar-user.txt",
    "paketlar-tizim.txt", "paketlar-yashirin.txt", "sozlama-system.txt",
    "sozlama-secure.txt", "sozlama-global.txt",    "jurnal-oldin.txt",
};

// The answer of a backup in {root}/zaxiralar/b whose named files were not written.
Json backup_answer(const std::set<std::string>& unwritten) {
  Json rows = Json::array();
  std::string names;
  for (const std::string& file : kBackupFiles) {
    const bool lost = unwritten.contains(file);
    rows.push_back({{"nom", file}, {"bayt", lost ? 0 : 5}, {"ok", !lost}});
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
    if (!unwritten.contains(file)) out["zaxiralar/b/" + file] = "data\n";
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

TEST(Flush, AWriteWhoseFlushFailsIsToldAndLeavesNoPartOfIt) {
  const std::string earlier_settings = R"({"adb_yoli":"/eski/adb"})";
  const std::string settings_after_backup =
      "{\n  \"adb_yoli\": null,\n  \"scrcpy_yoli\": null,\n"
      "  \"zaxira_ildizi\": \"{root}/zaxiralar\",\n  \"emulator_yoli\": null,\n"
      "  \"nusxa_id\": null\n}";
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
      {"a backup whose every flush fails",
       {"zaxiralar"},
       {},
       std::nullopt,
       request("zaxira",
               {{"sorov", {{"serial", "S1"}, {"ildiz", "{root}/zaxiralar"}, {"nom", "b"}}}}),
       backup_answer({kBackupFiles, kBackupFiles + std::size(kBackupFiles)}),
       {}},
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
    // The screenshot's answer is an image: the PNG signature alone.
    const Json screen{{"args", {"-s", "S1", "exec-out", "screencap", "-p"}},
                      {"stdout_b64", "iVBORw0KGgo="}};
    test::FakeTool adb(box.bin(), "adb",
                       Json{{"rules", {screen}}, {"default", {{"stdout", "data\n"}}}});
    for (const auto& folder : c.folders) stdfs::create_directories(box.dir() / folder);
    for (const auto& [name, bytes] : c.before) test::write(box.dir() / name, bytes);
    // The shim comes before the sanitizers' runtime in a sanitized build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    box.env().set("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                      "verify_asan_link_order=0");
    box.env().set("LD_PRELOAD", KELVOR_EIO_FSYNC);
    box.env().set("EIO_FSYNC_ONLY", c.only);

    const auto out = test::dispatch({rooted(c.request, root)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], rooted(c.answer, root));
    std::map<std::string, std::string> after;
    for (const auto& [name, bytes] : c.after) after[name] = rooted(bytes, root);
    EXPECT_EQ(files_under(root), after);
  }
}

}  // namespace
}  // namespace kelvor
