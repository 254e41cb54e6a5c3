/*
 * Tests the command dispatcher's outer rules. Command names must match exactly, and refused
 * arguments come back as {"xato": ...} with one fixed text shape. Commands without arguments
 * ignore their body, answers are compact JSON, and the command table holds a fixed set of names.
 * Requests go either through test::dispatch (a list of JSON requests in, one answer per request
 * out) or straight to buyruq_ishlovchi with a name, a body and a dialogs object. Tests that read
 * or write settings first open a Sandbox.
 */
#include "core/buyruq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <type_traits>

#include "core/sozlama.h"
#include "support.h"

namespace kelvor {
namespace {

using test::Sandbox;

using Answer = std::optional<std::expected<std::string, std::string>>;

// The error object every refused request is expected to come back as.
Json xato(const std::string& text) { return {{"xato", text}}; }

TEST(Buyruq, MatchesTheNameExactly) {
  Sandbox sb;
  // Each name differs from a real command only by case, a leading or trailing space, a missing or
  // extra character, or is a bare prefix or empty, and each must be reported as not found.
  const std::vector<std::string> names = {"Adb_holati", "ADB_HOLATI",  " adb_holati", "adb_holati ",
                                          "adb_holat",  "adb_holati2", "adb",         ""};
  std::vector<Json> requests;
  for (const auto& n : names) requests.push_back({{"buyruq", n}, {"args", Json::object()}});
  const auto out = test::dispatch(requests);
  ASSERT_EQ(out.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(out[i], xato("Command " + names[i] + " not found"));
  }
  // Called directly, an unknown name gives no answer at all, so the "not found" error text comes
  // from the dispatch layer rather than from buyruq_ishlovchi.
  test::NoDialogs no_dialogs;
  EXPECT_FALSE(buyruq_ishlovchi({"Zaxira_ildizini_oq", {}}, no_dialogs).has_value());
}

// Only a body that outlives the decoder is taken, and only with dialogs.
static_assert(std::is_constructible_v<Args, std::string_view, const Tana&, Muloqotlar&>);
static_assert(!std::is_constructible_v<Args, std::string_view, Tana, Muloqotlar&>);
// A mutable Json is refused even as an lvalue, so the body must already be a Tana.
static_assert(!std::is_constructible_v<Args, std::string_view, Json&, Muloqotlar&>);
static_assert(!std::is_constructible_v<Args, std::string_view, const Tana&>);

// The name goes in as a temporary std::string that dies after construction, yet the later error
// text still names it, so Args must hold its own copy.
TEST(Args, KeepsItsOwnCopyOfTheCommandName) {
  const Tana body = Json{{"yol", 7}};
  test::NoDialogs no_dialogs;
  const Args a(std::string("adb_yolini_belgila"), body, no_dialogs);
  EXPECT_EQ(test::error_of(a.text("yol")),
            "invalid args `yol` for command `adb_yolini_belgila`: invalid type: integer `7`, "
            "expected a string");
  // The dialogs are kept by reference: the same object, not a copy.
  EXPECT_EQ(&a.dialogs(), &no_dialogs);
}

// One refused request: the keys merged into {"buyruq": command}, and the text expected after
// "invalid args `yol` for command `...`: ".
struct ArgCase {
  std::string command;
  Json request_extra;  // "args" or "bytes" of the request
  std::string reason;
};

TEST(Buyruq, RefusesAMissingOrWronglyTypedArgumentWithTheChannelsText) {
  Sandbox sb;
  const auto missing = [](const std::string& c) {
    return "command " + c + " missing required key yol";
  };
  // A missing "args", a key differing only by case, or "args" given as an array, a string or null
  // all read as a missing key. A bytes payload gets its own text. A present yol of the wrong type
  // names that type and its value, e.g. 5 gives "integer `5`" and 2.5 gives "floating point
  // `2.5`".
  const ArgCase cases[] = {
      {"adb_yolini_belgila", Json::object(), missing("adb_yolini_belgila")},
      {"adb_yolini_belgila", {{"args", Json::object()}}, missing("adb_yolini_belgila")},
      {"scrcpy_yolini_belgila", {{"args", {{"Yol", "/x"}}}}, missing("scrcpy_yolini_belgila")},
      {"emulator_yolini_belgila",
       {{"args", Json::array({{{"yol", "/x"}}})}},
       missing("emulator_yolini_belgila")},
      {"adb_yolini_belgila", {{"args", "yol"}}, missing("adb_yolini_belgila")},
      {"adb_yolini_belgila", {{"args", nullptr}}, missing("adb_yolini_belgila")},
      {"scrcpy_yolini_belgila",
       {{"bytes", "eW9s"}},
       "command scrcpy_yolini_belgila expected a value for key yol but the IPC call used a bytes "
       "payload"},
      {"adb_yolini_belgila",
       {{"args", {{"yol", nullptr}}}},
       "invalid type: null, expected a string"},
      {"adb_yolini_belgila",
       {{"args", {{"yol", true}}}},
       "invalid type: boolean `true`, expected a string"},
      {"emulator_yolini_belgila",
       {{"args", {{"yol", false}}}},
       "invalid type: boolean `false`, expected a string"},
      {"adb_yolini_belgila",
       {{"args", {{"yol", 5}}}},
       "invalid type: integer `5`, expected a string"},
      {"adb_yolini_belgila",
       {{"args", {{"yol", -7}}}},
       "invalid type: integer `-7`, expected a string"},
      {"scrcpy_yolini_belgila",
       {{"args", {{"yol", 2.5}}}},
       "invalid type: floating point `2.5`, expected a string"},
      {"adb_yolini_belgila",
       {{"args", {{"yol", Json::array({"/x"})}}}},
       "invalid type: sequence, expected a string"},
      {"adb_yolini_belgila",
       {{"args", {{"yol", {{"a", "/x"}}}}}},
       "invalid type: map, expected a string"},
  };
  std::vector<Json> requests;
  for (const auto& c : cases) {
    Json r{{"buyruq", c.command}};
    // Merging an empty object leaves only the command name, which is the request with no "args" at
    // all.
    r.update(c.request_extra);
    requests.push_back(r);
  }
  const auto out = test::dispatch(requests);
  ASSERT_EQ(out.size(), std::size(cases));
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i],
              xato("invalid args `yol` for command `" + cases[i].command + "`: " + cases[i].reason))
        << requests[i].dump();
  }
  // No refused request may get as far as writing the settings file.
  EXPECT_FALSE(std::filesystem::exists(sb.settings_file()));
}

// String values are shown quoted, e.g. "x" becomes string "x". In a list, the error names the
// offending element (integer `1`) rather than the list. A scalar where a list is wanted reads
// "expected a sequence".
TEST(Buyruq, DescribesStringsAndListElementsTheSameWay) {
  const Json body{{"f", "x"}, {"l", Json::array({"a", 1})}, {"s", "a"}};
  const Tana tana = body;
  test::NoDialogs no_dialogs;
  const Args args("scrcpy_ishga_tushir", tana, no_dialogs);
  EXPECT_EQ(test::error_of(args.boolean("f")),
            "invalid args `f` for command `scrcpy_ishga_tushir`: invalid type: string \"x\", "
            "expected a boolean");
  EXPECT_EQ(test::error_of(args.texts("l")),
            "invalid args `l` for command `scrcpy_ishga_tushir`: invalid type: integer `1`, "
            "expected a string");
  EXPECT_EQ(test::error_of(args.texts("s")),
            "invalid args `s` for command `scrcpy_ishga_tushir`: invalid type: string \"a\", "
            "expected a sequence");
}

// Empty and blank paths pass decoding and reach the command, which refuses them with its own text.
// Unknown keys, including a null one, are ignored.
TEST(Buyruq, PassesAcceptedTextsOnAndIgnoresExtraKeys) {
  Sandbox sb;
  const auto out = test::dispatch({
      {{"buyruq", "adb_yolini_belgila"}, {"args", {{"yol", ""}}}},
      {{"buyruq", "emulator_yolini_belgila"}, {"args", {{"x", 5}, {"yol", "  "}, {"z", nullptr}}}},
  });
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], xato("Yo'l bo'sh."));
  EXPECT_EQ(out[1], xato("Yo'l bo'sh."));
}

TEST(Buyruq, ACommandWithoutArgumentsNeverLooksAtItsBody) {
  Sandbox sb;
  // The third field, set to "/z", is what zaxira_ildizini_oq answers, so each request below must
  // return exactly that.
  ASSERT_TRUE(sozlama_yoz({std::nullopt, std::nullopt, "/z", std::nullopt, std::nullopt}));
  std::vector<Json> requests{{{"buyruq", "zaxira_ildizini_oq"}},
                             {{"buyruq", "zaxira_ildizini_oq"}, {"bytes", "AAEC"}}};
  // Null, a number, a string, an array, a wrongly typed yol, and the bytes payload above all get
  // the same answer.
  for (const Json& body : {Json(nullptr), Json(5), Json("x"), Json::array({1}), Json{{"yol", 5}}}) {
    requests.push_back({{"buyruq", "zaxira_ildizini_oq"}, {"args", body}});
  }
  for (const Json& answer : test::dispatch(requests)) EXPECT_EQ(answer, (Json{{"javob", "/z"}}));
}

TEST(Buyruq, WritesAnswersCompactlyAndPassesErrorsUnchanged) {
  Sandbox sb;
  test::NoDialogs no_dialogs;
  ASSERT_TRUE(sozlama_yoz(
      {std::nullopt, std::nullopt, "C:\\x\\y «z» — 🚗\x7f/\x1f", std::nullopt, std::nullopt}));
  EXPECT_EQ(buyruq_ishlovchi({"zaxira_ildizini_oq", {}}, no_dialogs),
            Answer("\"C:\\\\x\\\\y «z» — 🚗\x7f/\\u001f\""));

  // With no adb found, the answer is still a success: a compact object with no spaces, carrying
  // the failure text in "versiya".
  EXPECT_EQ(buyruq_ishlovchi({"adb_holati", {}}, no_dialogs),
            Answer("{\"topildi\":false,\"yol\":\"adb\",\"manba\":\"PATH\",\"versiya\":\"adb ishga "
                   "tushmadi (adb): program not found\\n\\nYechim: platform-tools ni PATH ga "
                   "qo'shing yoki KELVOR_ADB muhit o'zgaruvchisiga adb.exe to'liq yo'lini "
                   "bering.\"}"));

  // The fake emulator exits 1 for every call, so the setter's own error string must arrive
  // unchanged as the unexpected value.
  test::FakeTool emulator(sb.bin(), "emulator", {{"default", {{"exit", 1}}}});
  const Tana body = Json{{"yol", emulator.path()}};
  EXPECT_EQ(buyruq_ishlovchi({"emulator_yolini_belgila", body}, no_dialogs),
            Answer(std::unexpected("`-version` ga javob bermadi — to'g'ri fayl emasmi?")));
}

TEST(Buyruq, TheTableHoldsEachOfTheTwentyNineCommandsOnce) {
  const std::vector<std::string_view> expected{"adb_holati",
                                               "adb_yolini_belgila",
                                               "scrcpy_holati",
                                               "scrcpy_yolini_belgila",
                                               "emulator_holati",
                                               "emulator_yolini_belgila",
                                               "zaxira_ildizini_oq",
                                               "dastur_holati",
                                               "qurilmalar",
                                               "juftlash",
                                               "ulanish",
                                               "uzish",
                                               "malumot",
                                               "paketlar",
                                               "paket_ochir",
                                               "paket_tikla",
                                               "apk_ornat",
                                               "apklar_ornat",
                                               "zaxira",
                                               "ekran_surati",
                                               "scrcpy_ishga_tushir",
                                               "avd_royxati",
                                               "emulator_ishga_tushir",
                                               "fayl_tanla",
                                               "fayllar_tanla",
                                               "papka_tanla",
                                               "tasdiqla",
                                               "papkani_och",
                                               "matnni_saqla"};
  // Sorting both sides compares the names as sets but keeps duplicates, so a repeated, missing or
  // extra name fails the check.
  auto names = buyruq_nomlari();
  std::sort(names.begin(), names.end());
  auto want = expected;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

}  // namespace
}  // namespace kelvor
