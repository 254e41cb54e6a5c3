/*
 * Tests the status command and the hashing beneath it: xesh_hex, the machine mark built from three
 * environment variables, and the dastur_holati answer, reached through test::call, the dispatcher
 * or the handler directly. Each case runs in its own Sandbox, which gives it a private settings
 * file and environment. The instance id made by the first status call can therefore be checked on
 * disk, kept on later calls, or made anew when the settings cannot be saved. Knowledge-base files
 * are written by hand to pin down which version and date values reach the answer.
 */
#include "core/dastur.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "core/buyruq.h"
#include "core/sozlama.h"
#include "support.h"

namespace kelvor {
namespace {

using test::Sandbox;

// Inputs cover empty, non-ASCII UTF-8, the 8-byte block edges and a 100-byte run, so the tail
// handling after the appended byte is exercised. The digests are fixed expectations.
TEST(XeshHex, IsSipHash13OfTheBytesAndOneFFByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "ef09e0f4895a251d"},
      {"", "30406ea523c53def"},
      {"||", "c472adafac7452e3"},
      {"abcdefg", "2295ef44bd078ae9"},          // with 0xFF: one full block
      {"0123456789abcde", "8283e94c24e84630"},  // two full blocks
      {"Qurilma — «ö» 🚗", "ae9891f19f35d319"},
      {std::string(100, 'x'), "0026afd5632bbea8"},
      {"k320", "00079ef36b70cdbb"},
  };
  // Streaming the input makes a failing row name itself.
  for (const auto& [in, want] : cases) EXPECT_EQ(xesh_hex(in), want) << in;
}

// A nullopt field means the variable is left unset for that row.
struct MarkCase {
  std::optional<std::string> computer, user, processor;
  std::string want;
};

// The first row expects the digest of "||" from the test above, so unset values join as empty text
// around two bars. The last row shows that a non-UTF-8 name and an empty name count as empty too.
// The swapped row shows that order matters, and the "c " row that values are not trimmed.
TEST(QurilmaBelgisi, HashesTheThreeValuesJoinedWithBars) {
  const MarkCase cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "c472adafac7452e3"},
      {"a", "b", "c", "c61d25cd643271f2"},
      {"b", "a", "c", "81da4321b50f76d5"},
      {"a", "b", "c ", "55d7966c34ec6503"},
      {"\xff", "", std::nullopt, "c472adafac7452e3"},
  };
  for (const auto& c : cases) {
    // A fresh Sandbox per row keeps each row's variables from reaching the next.
    Sandbox sb;
    sb.env().set("COMPUTERNAME", c.computer);
    sb.env().set("USERNAME", c.user);
    sb.env().set("PROCESSOR_IDENTIFIER", c.processor);
    EXPECT_EQ(qurilma_belgisini_hisobla(), c.want);
    // The status answer must carry the same mark as the direct call.
    EXPECT_EQ(test::call("dastur_holati")["javob"]["qurilma_belgisi"], c.want);
  }
}

// The form every generated nusxa_id must take: 16 lowercase hex digits.
const std::regex kId("[0-9a-f]{16}");

std::string id_of(const Json& answer) {
  const std::string id = answer["javob"]["nusxa_id"].get<std::string>();
  // EXPECT rather than ASSERT, so the id is still returned and later comparisons still run.
  EXPECT_TRUE(std::regex_match(id, kId)) << answer.dump();
  return id;
}

// Equal inodes before and after the second call show that it left the settings file in place.
ino_t inode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

TEST(DasturHolati, CreatesTheIdOnceAndKeepsIt) {
  Sandbox sb;
  const std::string id = id_of(test::call("dastur_holati"));
  // The first call writes all five keys with two-space indents, the four paths null and the new id
  // last.
  EXPECT_EQ(test::read(sb.settings_file()),
            "{\n  \"adb_yoli\": null,\n  \"scrcpy_yoli\": null,\n  \"zaxira_ildizi\": null,\n"
            "  \"emulator_yoli\": null,\n  \"nusxa_id\": \"" +
                id + "\"\n}");
  const ino_t written = inode(sb.settings_file());
  EXPECT_EQ(id_of(test::call("dastur_holati")), id);
  EXPECT_EQ(inode(sb.settings_file()), written);
}

TEST(DasturHolati, ReplacesOnlyAnEmptyId) {
  {
    Sandbox sb;
    // Field order is adb_yoli, scrcpy_yoli, zaxira_ildizi, emulator_yoli, nusxa_id, as the tie
    // below shows. Only the empty id is replaced; the empty zaxira_ildizi and the other paths come
    // back unchanged.
    ASSERT_TRUE(sozlama_yoz({"/a", std::nullopt, "", "/e", ""}).has_value());
    const std::string id = id_of(test::call("dastur_holati"));
    const Sozlama s = sozlama_oqi();
    EXPECT_EQ(std::tie(s.adb_yoli, s.scrcpy_yoli, s.zaxira_ildizi, s.emulator_yoli, s.nusxa_id),
              std::tie("/a", std::nullopt, "", "/e", id));
  }
  {
    Sandbox sb;
    // " " is not empty, so it is kept even though it is not hex, and the file is not rewritten.
    ASSERT_TRUE(sozlama_yoz({std::nullopt, std::nullopt, std::nullopt, std::nullopt, " "}));
    const std::string before = test::read(sb.settings_file());
    // id_of is not used here because " " would fail kId.
    EXPECT_EQ(test::call("dastur_holati")["javob"]["nusxa_id"], " ");
    EXPECT_EQ(test::read(sb.settings_file()), before);
  }
  {
    Sandbox sb;
    std::filesystem::create_directories(sb.dir() / "config/kelvor");
    // With a duplicate key the whole file reads as defaults: a new id is saved and adb_yoli comes
    // back null.
    test::write(sb.settings_file(), R"({"adb_yoli":"/a","adb_yoli":"/b"})");
    const std::string id = id_of(test::call("dastur_holati"));
    EXPECT_EQ(sozlama_oqi().nusxa_id, id);
    EXPECT_EQ(sozlama_oqi().adb_yoli, std::nullopt);
  }
}

TEST(DasturHolati, AnUnsavableIdIsMadeAnewOnEveryCallWithoutAnError) {
  Sandbox sb;
  test::write(sb.dir() / "plain", "");
  // XDG_CONFIG_HOME points at a plain file, so no settings folder can be made under it.
  sb.env().set("XDG_CONFIG_HOME", sb.dir() / "plain");
  // Both requests go to one dispatcher run. Each still answers javob, since id_of reads it, but
  // with a different id each time.
  const auto out = test::dispatch({{{"buyruq", "dastur_holati"}}, {{"buyruq", "dastur_holati"}}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NE(id_of(out[0]), id_of(out[1]));
}

struct KnowledgeCase {
  std::string file;
  // Expected answer values; 0 and "—" are what the status shows when the file gives nothing
  // usable.
  Json versiya, yangilangan;
};

// versiya counts only as a non-negative integer literal up to 18446744073709551615, the largest
// 64-bit unsigned value. 2.0, 1e2, "2", -1 and one past the maximum all show 0. yangilangan passes
// through whenever it is a string, even empty; otherwise it is "—". A top-level array gives both
// fallbacks.
TEST(DasturHolati, ShowsTheKnowledgeBaseVersionAndDate) {
  const KnowledgeCase cases[] = {
      {R"({"versiya":2})", 2, "—"},
      {R"({"versiya":2.0})", 0, "—"},
      {R"({"versiya":"2"})", 0, "—"},
      {R"({"versiya":-1})", 0, "—"},
      {R"({"versiya":1e2})", 0, "—"},
      {R"({"versiya":18446744073709551615})", 18446744073709551615ULL, "—"},
      {R"({"versiya":18446744073709551616})", 0, "—"},
      {R"({"versiya":0,"yangilangan":""})", 0, ""},
      {R"({"yangilangan":5})", 0, "—"},
      {R"({"yangilangan":"2027-01-02"})", 0, "2027-01-02"},
      {R"(["versiya",2])", 0, "—"},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    std::filesystem::create_directories(sb.dir() / "config/kelvor");
    // bilim.json sits in the same config/kelvor folder as the settings file.
    test::write(sb.dir() / "config/kelvor/bilim.json", c.file);
    const Json out = test::call("dastur_holati");
    EXPECT_EQ(out["javob"]["bilim_versiyasi"], c.versiya) << c.file;
    EXPECT_EQ(out["javob"]["bilim_yangilangan"], c.yangilangan) << c.file;
  }
}

TEST(DasturHolati, AnswersTheFiveKeysInOrderAsCompactJson) {
  Sandbox sb;
  test::NoDialogs no_dialogs;
  // The handler is called directly with NoDialogs so that its raw string can be inspected.
  auto out = buyruq_ishlovchi({"dastur_holati", {}}, no_dialogs);
  // Both layers of the result must hold a value before the string is dereferenced.
  ASSERT_TRUE(out.has_value() && out->has_value());
  // Compact JSON, with no spaces, and the five keys in this fixed order. qurilma_belgisi is the
  // "||" digest because the sandbox sets none of the three variables. The knowledge values come
  // from the defaults used when no bilim.json has been written.
  EXPECT_TRUE(std::regex_match(
      **out, std::regex(R"(\{"versiya":"0\.4\.0","nusxa_id":"[0-9a-f]{16}",)"
                        R"("qurilma_belgisi":"c472adafac7452e3",)"
                        R"("bilim_versiyasi":1,"bilim_yangilangan":"2026-08-05"\})")))
      << **out;
}

}  // namespace
}  // namespace kelvor
