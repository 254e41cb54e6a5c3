// The package commands: the reading of the list over outputs written by hand in
// adb's format (tests/fixtures/adb/README.md), and the whole road through
// kelvor-dispatch against the fake adb.
#include "core/paket.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/bilim.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "support.h"

namespace kelvor {
namespace {

using Calls = std::vector<std::vector<std::string>>;

std::string answer(const std::string& command, const Json& args) {
  return json::write_compact(test::call(command, args));
}

std::string xato(std::string_view text) { return json::write_compact(Json{{"xato", text}}); }
std::string javob(const Json& value) { return json::write_compact(Json{{"javob", value}}); }

Json ok(std::string out) { return Json{{"default", {{"stdout", std::move(out)}}}}; }
Json fails(std::string err) { return Json{{"default", {{"stderr", std::move(err)}, {"exit", 1}}}}; }

// A knowledge base in the settings folder, which wins over the built-in one.
void knowledge(const test::Sandbox& box, const Json& doc) {
  std::filesystem::create_directories(std::filesystem::path(box.settings_file()).parent_path());
  test::write(std::filesystem::path(box.settings_file()).replace_filename("bilim.json").string(),
              doc.dump());
}

Calls list_call(const std::string& serial, const std::string& flag) {
  return {{"-s", serial, "shell", "pm", "list", "packages", "-f", flag}};
}

// Device i's serial. Appended rather than "d" + number: GCC 12's -Wrestrict
// takes that sum, inlined at -O2, for an overlapping copy.
std::string serial_of(size_t i) {
  std::string s = "d";
  s += std::to_string(i);
  return s;
}

// Lists for several devices through one kelvor-dispatch: device i has the
// serial "d<i>", is asked for kinds[i] and prints outs[i]. Gives the answer
// lines; calls receives what adb was given.
std::vector<std::string> list_each(const std::vector<std::string>& kinds,
                                   const std::vector<std::string>& outs, Calls& calls) {
  test::Sandbox box;
  Json rules = Json::array();
  std::vector<Json> requests;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string serial = serial_of(i);
    rules.push_back({{"prefix", {"-s", serial}}, {"stdout", outs[i]}});
    requests.push_back({{"buyruq", "paketlar"}, {"args", {{"serial", serial}, {"tur", kinds[i]}}}});
  }
  test::FakeTool adb(box.bin(), "adb", Json{{"rules", rules}});
  std::vector<std::string> out;
  for (const auto& line : test::dispatch(requests)) out.push_back(json::write_compact(line));
  out.resize(kinds.size());
  calls = adb.calls();
  return out;
}

std::string rows(const std::vector<PaketQatori>& list) { return json::write_compact(Json(list)); }

const std::string kThirdPartyRows =
    R"([{"nom":"com.car.radio","yol":"/data/app/~~Zz9==/com.car.radio-Q==/base.apk",)"
    R"("zavodniki":false},{"nom":"com.example.nav","yol":"/data/app/~~Xy3Qw==/)"
    R"(com.example.nav-AbC1dE==/base.apk","zavodniki":false}])";
// Factory prefixes are byte prefixes.
const std::string kFactoryRows =
    R"([{"nom":"c.apex","yol":"/apex/com.android.tethering/x.apk","zavodniki":true},)"
    R"({"nom":"c.bare","yol":"/system","zavodniki":true},)"
    R"({"nom":"c.launcher","yol":"/system_ext/priv-app/Launcher/Launcher.apk","zavodniki":true},)"
    R"({"nom":"c.maps","yol":"/product/app/Maps/Maps.apk","zavodniki":true},)"
    R"({"nom":"c.odm","yol":"/odm/app/x.apk","zavodniki":true},)"
    R"({"nom":"c.short","yol":"/syste/x.apk","zavodniki":false},)"
    R"({"nom":"c.systemx","yol":"/systemx/a.apk","zavodniki":true},)"
    R"({"nom":"c.upper","yol":"/SYSTEM/app/A.apk","zavodniki":false},)"
    R"({"nom":"c.user","yol":"/data/app/c.user/base.apk","zavodniki":false},)"
    R"({"nom":"c.vendor","yol":"/vendor/app/x.apk","zavodniki":true}])";

// With the built-in knowledge base's factory prefixes.
TEST(PaketlarOqi, ReadsSplitsFlagsAndSortsTheRows) {
  const struct {
    std::string fixture;
    std::string rows;
  } cases[] = {
      {"empty", "[]"},
      {"f-denied", "[]"},
      {"f-3-crlf", kThirdPartyRows},
      {"f-factory", kFactoryRows},
      {"f-empty-parts",
       R"([{"nom":"","yol":"","zavodniki":false},{"nom":"","yol":"/system/a.apk","zavodniki":true},)"
       R"({"nom":"com.nopath","yol":"","zavodniki":false},{"nom":"x","yol":"","zavodniki":false}])"},
      // Trimmed lines, other letter case skipped, the rest not trimmed again.
      {"f-trimmed", R"([{"nom":"a","yol":"/data/app/a.apk","zavodniki":false},)"
                    R"({"nom":"e","yol":" /system/e.apk","zavodniki":false},)"
                    R"({"nom":"f","yol":"/system/f.apk","zavodniki":true}])"},
      {"f-byte-order",
       R"([{"nom":"Com.a","yol":"/d/4","zavodniki":false},{"nom":"com.a","yol":"/d/5",)"
       R"("zavodniki":false},{"nom":"com.a.b","yol":"/d/3","zavodniki":false},{"nom":"com.a9",)"
       R"("yol":"/d/7","zavodniki":false},{"nom":"com.ab","yol":"/d/2","zavodniki":false},)"
       R"({"nom":"com.b","yol":"/d/1","zavodniki":false},{"nom":"z","yol":"/d/8",)"
       R"("zavodniki":false},{"nom":"é.x","yol":"/d/6","zavodniki":false}])"},
      {"f-invalid-bytes",
       "[{\"nom\":\"com.car.r\uFFFDdio\",\"yol\":\"/system/app/R\uFFFDdio/R.apk\","
       "\"zavodniki\":true}]"},
  };
  test::Sandbox box;
  const std::vector<std::string> zavod = bilim_royxati("zavod_yollari", "royxat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string out = text::decode_lossy(test::fixture("adb/pm-list-" + c.fixture + ".txt"));
    EXPECT_EQ(rows(paketlar_oqi(out, zavod)), c.rows);
  }
}

TEST(Paketlar, GivesTheRowsOfWhatTheDevicePrints) {
  const std::pair<std::string, std::string> cases[] = {
      {"f-3-crlf", kThirdPartyRows},
      {"f-factory", kFactoryRows},
  };
  std::vector<std::string> outs;
  for (const auto& c : cases) outs.push_back(test::fixture("adb/pm-list-" + c.first + ".txt"));
  Calls calls;
  const auto answers = list_each(std::vector<std::string>(outs.size(), "uchinchi"), outs, calls);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_EQ(answers[i], R"({"javob":)" + cases[i].second + "}");
  }
  Calls expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    expected.push_back(list_call(serial_of(i), "-3")[0]);
  }
  EXPECT_EQ(calls, expected);
}

TEST(PaketlarOqi, RowsWithEqualNamesKeepAdbsOrder) {
  // Enough rows that an unstable sort would reorder equal names.
  std::string out;
  Json rows_a = Json::array(), rows_b = Json::array();
  for (int i = 0; i < 200; ++i) {
    const std::string name = i % 3 == 0 ? "a" : "b";
    const std::string yol = "/data/app/" + std::to_string(i);
    out += "package:" + yol + "=" + name + "\n";
    (name == "a" ? rows_a : rows_b).push_back({{"nom", name}, {"yol", yol}, {"zavodniki", false}});
  }
  for (auto& r : rows_b) rows_a.push_back(r);
  EXPECT_EQ(rows(paketlar_oqi(out, {"/system"})), json::write_compact(rows_a));
}

TEST(Paketlar, ChoosesTheFlagByTheExactKind) {
  const std::pair<std::string, std::string> cases[] = {
      {"tizim", "-s"}, {"yashirin", "-d"}, {"uchinchi", "-3"},  {"", "-3"},
      {"Tizim", "-3"}, {" tizim", "-3"},   {"yashirin ", "-3"}, {"-s", "-3"},
  };
  std::vector<std::string> kinds;
  for (const auto& c : cases) kinds.push_back(c.first);
  Calls calls;
  const auto answers =
      list_each(kinds, std::vector<std::string>(kinds.size(), "package:/system/a.apk=a\n"), calls);
  ASSERT_EQ(calls.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_EQ(answers[i], R"({"javob":[{"nom":"a","yol":"/system/a.apk","zavodniki":true}]})");
    EXPECT_EQ(calls[i], list_call(serial_of(i), cases[i].second)[0]);
  }
}

TEST(Paketlar, FactoryPrefixesComeFromTheKnowledgeBase) {
  const std::string kOut = "package:/system/a.apk=a\npackage:/data/app/b.apk=b\npackage:c\n";
  const struct {
    std::string name;
    Json doc;
    std::string flags;  // zavodniki of a, b, c
  } cases[] = {
      {"no section", Json{{"versiya", 2}}, "fff"},
      {"the empty prefix covers every row", Json{{"zavod_yollari", {{"royxat", {""}}}}}, "ttt"},
      {"own prefixes, items of other types skipped",
       Json{{"zavod_yollari", {{"royxat", {1, nullptr, "/data/app/b", {"/system"}}}}}}, "ftf"},
      {"untrimmed items", Json{{"zavod_yollari", {{"royxat", {" /system"}}}}}, "fff"},
      {"a list that is not a list", Json{{"zavod_yollari", {{"royxat", "/system"}}}}, "fff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    knowledge(box, c.doc);
    test::FakeTool adb(box.bin(), "adb", ok(kOut));
    Json expected = Json::array();
    const std::pair<const char*, const char*> rows[] = {
        {"a", "/system/a.apk"}, {"b", "/data/app/b.apk"}, {"c", ""}};
    for (size_t i = 0; i < 3; ++i) {
      expected.push_back(
          {{"nom", rows[i].first}, {"yol", rows[i].second}, {"zavodniki", c.flags[i] == 't'}});
    }
    EXPECT_EQ(answer("paketlar", Json{{"serial", "HU1"}, {"tur", "tizim"}}), javob(expected));
  }
}

TEST(Paketlar, FailuresComeFromTheRunner) {
  const struct {
    std::string name;
    Json args;
    Json scenario;
    std::string answer;
    Calls calls;
  } cases[] = {
      {"blank serial",
       {{"serial", " "}, {"tur", "tizim"}},
       ok("package:a"),
       xato("Qurilma tanlanmagan."),
       {}},
      {"adb fails",
       {{"serial", "HU1"}, {"tur", "tizim"}},
       fails("error: device offline\r\n"),
       xato("error: device offline"),
       list_call("HU1", "-s")},
      {"tur decoded after serial",
       {{"serial", "HU1"}, {"tur", true}},
       ok(""),
       xato("invalid args `tur` for command `paketlar`: invalid type: boolean `true`, expected a "
            "string"),
       {}},
      {"serial decoded first",
       {{"tur", 1}},
       ok(""),
       xato("invalid args `serial` for command `paketlar`: command paketlar missing required key "
            "serial"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    test::FakeTool adb(box.bin(), "adb", c.scenario);
    EXPECT_EQ(answer("paketlar", c.args), c.answer);
    EXPECT_EQ(adb.calls(), c.calls);
  }
}

const std::string kHidden = " (zavod paketi yashirildi — «tiklash» bilan qaytariladi)";

std::string blocked(const std::string& name) {
  return "🔴 «" + name +
         "» — qurilmani ISHLAMAY QO'YADIGAN paket.\n\nBu ro'yxat hujjatlarda «device becomes "
         "unusable» deb belgilangan (systemui, settings, phone, gms, package installer).\n\nBu "
         "yagona blok — qolgan zavod paketlarini o'chirsa bo'ladi.";
}

std::string option_like(const std::string& name) {
  return "Paket nomi yaroqsiz: «" + name + "» — paket nomi «-» bilan boshlanmaydi.";
}

struct ActionCase {
  std::string name;
  Json args;
  Json scenario;
  std::string answer;
  Calls calls;
  std::optional<Json> doc = std::nullopt;
};

void run_actions(const std::string& command, const std::vector<ActionCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(command + ": " + c.name);
    test::Sandbox box;
    if (c.doc) knowledge(box, *c.doc);
    test::FakeTool adb(box.bin(), "adb", c.scenario);
    EXPECT_EQ(answer(command, c.args), c.answer);
    EXPECT_EQ(adb.calls(), c.calls);
  }
}

Json ochir(const std::string& serial, const std::string& paket, bool zavodniki) {
  return Json{{"serial", serial}, {"paket", paket}, {"zavodniki", zavodniki}};
}

Calls hide(const std::string& quoted) {
  return {{"-s", "HU1", "shell", "pm", "uninstall", "--user", "0", quoted}};
}
Calls uninstall(const std::string& name) { return {{"-s", "HU1", "uninstall", name}}; }
Calls restore(const std::string& quoted) {
  return {{"-s", "HU1", "shell", "cmd", "package", "install-existing", quoted}};
}

TEST(PaketOchir, HidesFactoryPackagesAndUninstallsOthers) {
  run_actions(
      "paket_ochir",
      {
          {"hide", ochir("HU1", " com.car.radio\t", true), ok("Success\r\n"),
           javob("Success" + kHidden), hide("'com.car.radio'")},
          {"hide, nothing printed", ochir("HU1", "com.car.radio", true), ok(" \n"),
           javob("Success" + kHidden), hide("'com.car.radio'")},
          {"hide, the package manager refuses with success", ochir("HU1", "com.car.radio", true),
           ok("Failure [not installed for 0]\n"), javob("Failure [not installed for 0]" + kHidden),
           hide("'com.car.radio'")},
          {"uninstall", ochir("HU1", "\u00a0com.car.radio ", false), ok("Success\n"),
           javob("Success"), uninstall("com.car.radio")},
          {"uninstall, nothing printed", ochir("HU1", "com.car.radio", false), ok(""),
           javob("Success"), uninstall("com.car.radio")},
          {"uninstall, refused with success", ochir("HU1", "com.car.radio", false),
           ok("Failure [DELETE_FAILED_INTERNAL_ERROR]\n"),
           javob("Failure [DELETE_FAILED_INTERNAL_ERROR]"), uninstall("com.car.radio")},
          {"adb fails", ochir("HU1", "com.car.radio", true), fails("adb: device 'HU1' not found\n"),
           xato("adb: device 'HU1' not found"), hide("'com.car.radio'")},
          {"no fall-back after a failed uninstall", ochir("HU1", "com.car.radio", false),
           fails("Failure [DELETE_FAILED_USER_RESTRICTED]\n"),
           xato("Failure [DELETE_FAILED_USER_RESTRICTED]"), uninstall("com.car.radio")},
      });
}

TEST(PaketOchir, RefusesInTheOrderNameBlockListSerial) {
  run_actions(
      "paket_ochir",
      {
          {"blank name, blank serial",
           ochir(" ", " \u3000", true),
           ok(""),
           xato("Paket nomi bo'sh."),
           {}},
          {"blocked name with spaces",
           ochir("HU1", "  com.android.systemui ", true),
           ok(""),
           xato(blocked("com.android.systemui")),
           {}},
          {"blocked also when uninstalling",
           ochir("HU1", "com.google.android.gms", false),
           ok(""),
           xato(blocked("com.google.android.gms")),
           {}},
          {"blocked name, blank serial",
           ochir("", "com.android.phone", true),
           ok(""),
           xato(blocked("com.android.phone")),
           {}},
          {"a name read as adb's option",
           ochir("HU1", " -k ", false),
           ok(""),
           xato(option_like("-k")),
           {}},
          {"a name read as the package manager's option",
           ochir("HU1", "--user", true),
           ok(""),
           xato(option_like("--user")),
           {}},
          {"the block list comes first",
           ochir("HU1", "-k", false),
           ok(""),
           xato(blocked("-k")),
           {},
           Json{{"halokatli_paketlar", {{"royxat", {"-k"}}}}}},
          {"an option-like name, blank serial",
           ochir(" ", "-", true),
           ok(""),
           xato(option_like("-")),
           {}},
          {"a dash inside the name is fine", ochir("HU1", "com.car-radio", false), ok(""),
           javob("Success"), uninstall("com.car-radio")},
          {"other name, blank serial",
           ochir("  ", "com.car.radio", false),
           ok(""),
           xato("Qurilma tanlanmagan."),
           {}},
          {"letter case counts", ochir("HU1", "Com.Android.SystemUI", false), ok("Success"),
           javob("Success"), uninstall("Com.Android.SystemUI")},
          {"own block list",
           ochir("HU1", "com.car.radio", true),
           ok(""),
           xato(blocked("com.car.radio")),
           {},
           Json{{"halokatli_paketlar", {{"royxat", {7, "com.car.radio"}}}}}},
          {"empty block list", ochir("HU1", "com.android.systemui", true), ok(""),
           javob("Success" + kHidden), hide("'com.android.systemui'"),
           Json{{"halokatli_paketlar", {{"royxat", Json::array()}}}}},
          {"missing block list", ochir("HU1", "com.android.systemui", false), ok(""),
           javob("Success"), uninstall("com.android.systemui"), Json::object()},
          {"untrimmed items never match", ochir("HU1", "com.car.radio", false), ok(""),
           javob("Success"), uninstall("com.car.radio"),
           Json{{"halokatli_paketlar", {{"royxat", {" com.car.radio"}}}}}},
          {"zavodniki must be a boolean",
           Json{{"serial", "HU1"}, {"paket", "a"}, {"zavodniki", "true"}},
           ok(""),
           xato("invalid args `zavodniki` for command `paket_ochir`: invalid type: string "
                "\"true\", expected a boolean"),
           {}},
          {"paket decoded before zavodniki",
           Json{{"serial", "HU1"}, {"zavodniki", 1}},
           ok(""),
           xato("invalid args `paket` for command `paket_ochir`: command paket_ochir missing "
                "required key paket"),
           {}},
      });
}

TEST(PaketTikla, RestoresAnyNameWithoutTheBlockList) {
  run_actions(
      "paket_tikla",
      {
          {"restored", Json{{"serial", "HU1"}, {"paket", " com.car.radio\n"}},
           ok("Package com.car.radio installed for user: 0\r\n"),
           javob("Package com.car.radio installed for user: 0"), restore("'com.car.radio'")},
          {"nothing printed", Json{{"serial", "HU1"}, {"paket", "com.car.radio"}}, ok("\n"),
           javob("Tiklandi"), restore("'com.car.radio'")},
          {"a blocked name runs too", Json{{"serial", "HU1"}, {"paket", "com.android.systemui"}},
           ok("Package com.android.systemui installed for user: 0\n"),
           javob("Package com.android.systemui installed for user: 0"),
           restore("'com.android.systemui'")},
          {"refusal with success", Json{{"serial", "HU1"}, {"paket", "com.x"}},
           ok("Package com.x doesn't exist\n"), javob("Package com.x doesn't exist"),
           restore("'com.x'")},
          {"blank name",
           Json{{"serial", ""}, {"paket", "\t"}},
           ok(""),
           xato("Paket nomi bo'sh."),
           {}},
          {"blank serial",
           Json{{"serial", " "}, {"paket", "com.x"}},
           ok(""),
           xato("Qurilma tanlanmagan."),
           {}},
          {"a name read as an option",
           Json{{"serial", "HU1"}, {"paket", "\t--user"}},
           ok(""),
           xato(option_like("--user")),
           {}},
          {"an option-like name, blank serial",
           Json{{"serial", ""}, {"paket", "-k"}},
           ok(""),
           xato(option_like("-k")),
           {}},
          {"adb fails", Json{{"serial", "HU1"}, {"paket", "com.x"}}, fails("error: closed\n"),
           xato("error: closed"), restore("'com.x'")},
      });
}

// What the device's shell makes of the word it receives after "shell".
std::string as_shell_reads_it(const std::string& word) {
  auto r = process::run("/bin/sh", {"-c", "printf '%s' " + word});
  return r && r->exit_code == 0 ? r->out : "<shell failed>";
}

TEST(PackageNames, ReachTheDeviceShellAsOneWord) {
  const std::string names[] = {"a'b; c", "x$(touch pwned)`id`", "'", "q\\\"; echo INJECTED #",
                               "com.car.radio"};
  test::Sandbox box;
  test::FakeTool adb(box.bin(), "adb", ok(""));
  std::vector<Json> requests;
  for (const std::string& name : names) {
    requests.push_back({{"buyruq", "paket_ochir"}, {"args", ochir("HU1", name, true)}});
    requests.push_back({{"buyruq", "paket_tikla"}, {"args", {{"serial", "HU1"}, {"paket", name}}}});
    requests.push_back({{"buyruq", "paket_ochir"}, {"args", ochir("HU1", name, false)}});
  }
  const std::vector<Json> answers = test::dispatch(requests);
  const Calls calls = adb.calls();
  ASSERT_EQ(answers.size(), requests.size());
  ASSERT_EQ(calls.size(), requests.size());
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::string& name = names[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(json::write_compact(answers[3 * i]), javob("Success" + kHidden));
    EXPECT_EQ(json::write_compact(answers[3 * i + 1]), javob("Tiklandi"));
    EXPECT_EQ(json::write_compact(answers[3 * i + 2]), javob("Success"));
    ASSERT_EQ(calls[3 * i].size(), 8u);
    EXPECT_EQ(as_shell_reads_it(calls[3 * i].back()), name);
    ASSERT_EQ(calls[3 * i + 1].size(), 7u);
    EXPECT_EQ(as_shell_reads_it(calls[3 * i + 1].back()), name);
    // Not a shell form: adb gets the name as its own argument.
    EXPECT_EQ(calls[3 * i + 2], uninstall(name)[0]);
  }
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_EQ(calls[0], hide("'a'\\''b; c'")[0]);
  EXPECT_EQ(calls[1], restore("'a'\\''b; c'")[0]);
}

}  // namespace
}  // namespace kelvor
