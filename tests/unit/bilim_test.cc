/*
 * Tests how the knowledge base is found and read: bilim_yukla takes the settings folder's
 * bilim.json, then the one beside the program, then a built-in copy, and bilim_royxati returns the
 * texts at a section and key. Each Sandbox gives a fresh settings folder that put writes into, so
 * cases cannot see each other's files. The candidate tests run a copy of the dispatcher and read
 * back the knowledge-base version its status command reports.
 */
#include "core/bilim.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support.h"

namespace kelvor {
namespace {

using test::Sandbox;
using Texts = std::vector<std::string>;

// The settings-folder candidate path inside this sandbox.
std::string settings_bilim(const Sandbox& sb) { return sb.dir() / "config/kelvor/bilim.json"; }

void put(const std::string& file, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  test::write(file, bytes);
}

TEST(Bilim, BuiltInCopyServesWhenNoFileIsThere) {
  Sandbox sb;
  // With no file in the sandbox, both lists and the whole document come from the built-in copy,
  // and the items loop shows its keys keep document order.
  EXPECT_EQ(bilim_royxati("halokatli_paketlar", "royxat"),
            (Texts{"com.android.systemui", "com.android.settings", "com.android.phone",
                   "com.google.android.gms", "com.android.packageinstaller",
                   "com.google.android.packageinstaller", "com.android.permissioncontroller"}));
  EXPECT_EQ(bilim_royxati("zavod_yollari", "royxat"),
            (Texts{"/system", "/product", "/vendor", "/apex", "/system_ext", "/odm"}));
  const Json doc = bilim_yukla();
  Texts keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (Texts{"versiya", "yangilangan", "izoh", "halokatli_paketlar", "zavod_yollari",
                         "xato_yechimlari", "model_eslatmalari"}));
  EXPECT_EQ(doc["izoh"][1],
            "Yuklanish tartibi: (1) sozlama papkasidagi bilim.json  (2) .exe yonidagi bilim.json");
  const Json& hints = doc["xato_yechimlari"];
  ASSERT_EQ(hints.size(), 7u);
  Texts titles;
  for (const auto& h : hints) titles.push_back(h["sarlavha"].get<std::string>());
  EXPECT_EQ(titles, (Texts{"Xiaomi (MIUI/HyperOS) qurilma cheklovi — ilova xatosi EMAS",
                           "Qurilmada yangiroq versiya turibdi",
                           "APK boshqa protsessor arxitekturasi uchun", "Qurilmada joy yo'q",
                           "Imzo mos kelmayapti", "Bir nechta qurilma ulangan",
                           "Qurilmada ruxsat berilmagan"}));
  EXPECT_EQ(hints[0]["kalitlar"], (Json{"USER_RESTRICTED", "canceled by user"}));
  ASSERT_EQ(hints[0]["yechim"].size(), 9u);
  EXPECT_EQ(hints[0]["yechim"][6], "");
  EXPECT_EQ(hints[6]["yechim"][1],
            "«Ruxsat berish» + «Bu kompyuterga doim ishonish» ni belgilang.");
  EXPECT_EQ(doc["model_eslatmalari"]["royxat"], Json::array());
}

struct LookupCase {
  std::string file;
  std::string section, key;
  Texts want;
};

// Only text elements are kept, in order, with duplicates and spaces intact; any other shape at
// either level, a key in the wrong letter case, or a document that is not an object gives an empty
// list. The last case shows that a file which parses but lacks the section gives no built-in
// fall-back.
TEST(BilimRoyxati, AnswersTheTextsAtTheTwoKeyPath) {
  const LookupCase cases[] = {
      {R"({"a":{"b":["x",1,null," y ","x",true,{"c":"d"},["e"]]}})", "a", "b", {"x", " y ", "x"}},
      {R"({"a":{"b":[]}})", "a", "b", {}},
      {R"({"a":{"b":{"0":"x"}}})", "a", "b", {}},
      {R"({"a":{"b":"x"}})", "a", "b", {}},
      {R"({"a":["b"]})", "a", "b", {}},
      {R"({"a":null})", "a", "b", {}},
      {R"({"A":{"b":["x"]}})", "a", "b", {}},
      {R"({"a":{"B":["x"]}})", "a", "b", {}},
      {R"(["a"])", "a", "b", {}},
      {"null", "a", "b", {}},
      {R"("a")", "a", "b", {}},
      {R"({"versiya":3})", "halokatli_paketlar", "royxat", {}},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    put(settings_bilim(sb), c.file);
    EXPECT_EQ(bilim_royxati(c.section, c.key), c.want) << c.file;
  }
}

TEST(BilimRoyxati, ReadsTheFileAfreshOnEveryCall) {
  Sandbox sb;
  put(settings_bilim(sb), R"({"zavod_yollari":{"royxat":["/one"]}})");
  EXPECT_EQ(bilim_royxati("zavod_yollari", "royxat"), Texts{"/one"});
  put(settings_bilim(sb), R"({"zavod_yollari":{"royxat":["/two",""]}})");
  EXPECT_EQ(bilim_royxati("zavod_yollari", "royxat"), (Texts{"/two", ""}));
  std::filesystem::remove(settings_bilim(sb));
  // Once the file is removed, the six built-in factory paths come back. The empty text "" in the
  // previous answer shows that empty texts are kept.
  EXPECT_EQ(bilim_royxati("zavod_yollari", "royxat").size(), 6u);
}

struct CandidateCase {
  std::string name;
  std::optional<std::string> in_settings, beside_program;
  Json versiya, yangilangan;
};

// The status command shows which document was loaded.
TEST(BilimYukla, TakesTheFirstCandidateThatParses) {
  // Two hundred nested arrays, rejected as too deep, so the next candidate is taken.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // A candidate that fails to parse (trailing comma, comment, byte-order mark, bad UTF-8 or too
  // deep) is skipped for the next one. When neither candidate exists or both fail, the built-in
  // copy answers with version 1; a missing yangilangan shows as "—", and a document that is not an
  // object is still taken, with its version read as 0.
  const CandidateCase cases[] = {
      {"neither", std::nullopt, std::nullopt, 1, "2026-08-05"},
      {"settings folder first", R"({"versiya":7})", R"({"versiya":8})", 7, "—"},
      {"beside the program", std::nullopt, R"({"versiya":8,"yangilangan":"d"})", 8, "d"},
      {"trailing comma skipped", R"({"versiya":7,})", R"({"versiya":8})", 8, "—"},
      {"comment skipped", "// c\n{\"versiya\":7}", std::nullopt, 1, "2026-08-05"},
      {"byte-order mark skipped", "\xEF\xBB\xBF{\"versiya\":7}", R"({"versiya":8})", 8, "—"},
      {"invalid UTF-8 skipped", "{\"versiya\":7,\"x\":\"\xff\"}", R"({"versiya":8})", 8, "—"},
      {"too deep skipped", deep, R"({"versiya":8})", 8, "—"},
      {"any value is a document", "[1]", R"({"versiya":8})", 0, "—"},
      {"both broken", "{", "{", 1, "2026-08-05"},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    // The program is copied into sb/app so that a bilim.json can be placed beside it.
    const std::string app = test::copy_dispatch(sb.dir() / "app");
    if (c.in_settings) put(settings_bilim(sb), *c.in_settings);
    if (c.beside_program) put(sb.dir() / "app/bilim.json", *c.beside_program);
    const Json out = test::dispatch({{{"buyruq", "dastur_holati"}}}, app).at(0);
    EXPECT_EQ(out["javob"]["bilim_versiyasi"], c.versiya) << c.name;
    EXPECT_EQ(out["javob"]["bilim_yangilangan"], c.yangilangan) << c.name;
  }
}

// A directory at the settings path is not read, and the built-in copy with version 1 is used
// instead.
TEST(BilimYukla, AFolderNamedLikeTheFileIsSkipped) {
  Sandbox sb;
  std::filesystem::create_directories(settings_bilim(sb));
  EXPECT_EQ(bilim_yukla()["versiya"], 1);
}

}  // namespace
}  // namespace kelvor
