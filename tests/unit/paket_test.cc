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

// Runs one command through test::call and gives the response as compact JSON text, so a whole
// answer compares as one string against xato or javob.
std::string answer(const std::string& command, const Json& args) {
  return json::write_compact(test::call(command, args));
}

// The error shape: the text under xato, written compact to match answer().
std::string xato(std::string_view text) { return json::write_compact(Json{{"xato", text}}); }
// The success shape: the value under javob, written compact to match answer().
std::string javob(const Json& value) { return json::write_compact(Json{{"javob", value}}); }

// A fake adb scenario whose default reply prints out on stdout only.
Json ok(std::string out) { return Json{{"default", {{"stdout", std::move(out)}}}}; }
// A default reply that prints err on stderr and ends with exit code 1.
Json fails(std::string err) { return Json{{"default", {{"stderr", std::move(err)}, {"exit", 1}}}}; }

// A knowledge base in the settings folder, which wins over the built-in one.
void knowledge(const test::Sandbox& box, const Json& doc) {
  // The settings folder may not exist yet in a fresh sandbox, so it is created before bilim.json
  // is written beside the settings file.
  std::filesystem::create_directories(std::filesystem::path(box.settings_file()).parent_path());
  test::write(std::filesystem::path(box.settings_file()).replace_filename("bilim.json").string(),
              doc.dump());
}

// One `pm list packages -f` with more options.
std::vector<std::string> list_args(const std::string& serial,
                                   const std::vector<std::string>& options) {
  // The leading -s is adb's device option; the same letters appended later as a pm option (the
  // tizim kind) select system packages instead.
  std::vector<std::string> args{"-s", serial, "shell", "pm", "list", "packages", "-f"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}
// Wrapped in a one-element list so that it compares directly with a fake adb's whole call log.
Calls list_call(const std::string& serial, const std::string& flag) {
  return {list_args(serial, {flag})};
}
// The hidden kind's three listings: every package with those removed for the
// user, the installed ones, the disabled ones.
const std::vector<std::string> kHiddenLists[] = {{"-u"}, {}, {"-d"}};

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
  // A fresh sandbox per call, so each list_each call sees only its own fake adb and calls.
  test::Sandbox box;
  Json rules = Json::array();
  std::vector<Json> requests;
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string serial = serial_of(i);
    // Rules match on an argument prefix, here -s and the serial, so each device prints its own
    // output whatever pm options follow.
    rules.push_back({{"prefix", {"-s", serial}}, {"stdout", outs[i]}});
    requests.push_back({{"buyruq", "paketlar"}, {"args", {{"serial", serial}, {"tur", kinds[i]}}}});
  }
  test::FakeTool adb(box.bin(), "adb", Json{{"rules", rules}});
  std::vector<std::string> out;
  // All requests go through one dispatch, in device order.
  for (const auto& line : test::dispatch(requests)) out.push_back(json::write_compact(line));
  // resize pads with empty strings or cuts extra lines, so index i exists for every kind even when
  // dispatch answered fewer lines.
  out.resize(kinds.size());
  // Read while the fake tool still exists, before it leaves scope at return.
  calls = adb.calls();
  return out;
}

// Turns rows into compact JSON text so whole lists compare as one string with the constants below.
std::string rows(const std::vector<PaketQatori>& list) { return json::write_compact(Json(list)); }

// The paths here contain '=' themselves, so a line's path and name cannot be split at its first
// '='; the rows are sorted by name and none is a factory package.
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
  // Each case reads a hand-written fixture, decoded as text with U+FFFD for invalid bytes, and
  // expects the rows in exactly this JSON form.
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
  // Nothing is written to this sandbox's settings folder, so the built-in knowledge base supplies
  // the prefixes.
  test::Sandbox box;
  // paketlar_oqi marks a row as a factory package when its path starts with one of these byte for
  // byte: kFactoryRows shows /systemx/a.apk counting while /SYSTEM/app/A.apk and /syste/x.apk do
  // not.
  const std::vector<std::string> zavod = bilim_royxati("zavod_yollari", "royxat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // decode_lossy turns the fixture bytes into text first, which is how the invalid-bytes fixture
    // yields U+FFFD in both name and path.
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
  // Every device asks for the uchinchi kind, which lists with pm's -3 option.
  const auto answers = list_each(std::vector<std::string>(outs.size(), "uchinchi"), outs, calls);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    // Through dispatch, the fixture output must give the same rows that the direct reading test
    // expects.
    EXPECT_EQ(answers[i], R"({"javob":)" + cases[i].second + "}");
  }
  // One -3 listing per device, in request order, and no other adb call.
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
    // i % 3 == 0 picks rows 0, 3, 6, … 198, giving 67 rows named a and 133 named b, interleaved
    // unevenly.
    const std::string name = i % 3 == 0 ? "a" : "b";
    const std::string yol = "/data/app/" + std::to_string(i);
    // Each line has the form package:<path>=<name>, as pm prints it.
    out += "package:" + yol + "=" + name + "\n";
    (name == "a" ? rows_a : rows_b).push_back({{"nom", name}, {"yol", yol}, {"zavodniki", false}});
  }
  // Expected order: every a row, then every b row, each group in the order the lines were printed.
  for (auto& r : rows_b) rows_a.push_back(r);
  // The one prefix /system matches no /data/app path, so every expected row has zavodniki false.
  EXPECT_EQ(rows(paketlar_oqi(out, {"/system"})), json::write_compact(rows_a));
}

TEST(Paketlar, ChoosesTheFlagByTheExactKind) {
  // Only the exact words tizim and yashirin choose their listings; the empty kind, another letter
  // case, padding and an option-like kind all fall back to the -3 listing.
  const std::pair<std::string, std::vector<std::vector<std::string>>> cases[] = {
      {"tizim", {{"-s"}}},     {"yashirin", {std::begin(kHiddenLists), std::end(kHiddenLists)}},
      {"uchinchi", {{"-3"}}},  {"", {{"-3"}}},
      {"Tizim", {{"-3"}}},     {" tizim", {{"-3"}}},
      {"yashirin ", {{"-3"}}}, {"-s", {{"-3"}}},
  };
  std::vector<std::string> kinds;
  for (const auto& c : cases) kinds.push_back(c.first);
  Calls calls;
  // Every device prints the same one-line listing, so the answers cannot tell the kinds apart;
  // only the recorded calls show which listing each kind chose.
  const auto answers =
      list_each(kinds, std::vector<std::string>(kinds.size(), "package:/system/a.apk=a\n"), calls);
  Calls expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    // In the hidden kind "a" is installed and disabled: one row.
    EXPECT_EQ(answers[i], R"({"javob":[{"nom":"a","yol":"/system/a.apk","zavodniki":true}]})");
    // The hidden kind adds its three listings for its device; every other kind adds a single one.
    for (const auto& options : cases[i].second)
      expected.push_back(list_args(serial_of(i), options));
  }
  // The whole log must match device by device, in dispatch order.
  EXPECT_EQ(calls, expected);
}

// A package that «yashirish» removed is listed only with -u; a disabled one
// with -d. Each row keeps its path and factory flag, and the rows are sorted.
TEST(Paketlar, TheHiddenKindListsTheRemovedAndTheDisabled) {
  const std::string all =
      "package:/system/app/Soat/Soat.apk=com.android.deskclock\n"
      "package:/product/app/Radio/Radio.apk=com.byd.radio\n"
      "package:/system/app/Kalk/Kalk.apk=com.android.calculator2\n"
      "package:/data/app/~~q==/com.yandex.navi-1/base.apk=com.yandex.navi\n"
      "package:/data/app/~~w==/com.a.removed-1/base.apk=com.a.removed\n";
  // com.android.calculator appears only in this listing: it is absent from the -u list, so it
  // never reaches the answer, and it does not make calculator2 count as installed.
  const std::string installed =
      "package:/product/app/Radio/Radio.apk=com.byd.radio\n"
      "package:/data/app/~~q==/com.yandex.navi-1/base.apk=com.yandex.navi\n"
      // Listed by its name too: a name that holds another is still another.
      "package:/system/app/Kalk2/Kalk2.apk=com.android.calculator\n";
  // Only the radio package is disabled.
  const std::string disabled = "package:/product/app/Radio/Radio.apk=com.byd.radio\n";
  test::Sandbox box;
  test::FakeTool adb(
      box.bin(), "adb",
      Json{{"rules",
            {test::rule(list_args("HU1", {"-u"}), all), test::rule(list_args("HU1", {}), installed),
             test::rule(list_args("HU1", {"-d"}), disabled)}}});
  // In the -u list but not installed are deskclock, calculator2 and removed; radio is installed
  // but disabled, so it is kept too; navi is installed and enabled, so it is left out. The rows
  // take their paths from the -u list and come sorted by name, and only the /data/app row is not a
  // factory package.
  EXPECT_EQ(
      answer("paketlar", Json{{"serial", "HU1"}, {"tur", "yashirin"}}),
      javob(Json::parse(
          R"([{"nom":"com.a.removed","yol":"/data/app/~~w==/com.a.removed-1/base.apk","zavodniki":false},)"
          R"({"nom":"com.android.calculator2","yol":"/system/app/Kalk/Kalk.apk","zavodniki":true},)"
          R"({"nom":"com.android.deskclock","yol":"/system/app/Soat/Soat.apk","zavodniki":true},)"
          R"({"nom":"com.byd.radio","yol":"/product/app/Radio/Radio.apk","zavodniki":true}])")));
  // The three listings run in the order -u, plain, -d.
  Calls expected;
  for (const auto& options : kHiddenLists) expected.push_back(list_args("HU1", options));
  EXPECT_EQ(adb.calls(), expected);
}

TEST(Paketlar, FactoryPrefixesComeFromTheKnowledgeBase) {
  // Row c has no path at all, so only an empty prefix can mark it as a factory package.
  const std::string kOut = "package:/system/a.apk=a\npackage:/data/app/b.apk=b\npackage:c\n";
  // A knowledge base in the settings folder replaces the built-in one completely: with no
  // zavod_yollari section, or a royxat that is not an array, no prefix is left and even
  // /system/a.apk is not a factory package. Only string items count, and they are compared
  // untrimmed.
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
  // Each case has its own sandbox, so one case's bilim.json never reaches the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    knowledge(box, c.doc);
    // The fake adb prints kOut for any call, so only the knowledge base changes between cases.
    test::FakeTool adb(box.bin(), "adb", ok(kOut));
    Json expected = Json::array();
    const std::pair<const char*, const char*> rows[] = {
        {"a", "/system/a.apk"}, {"b", "/data/app/b.apk"}, {"c", ""}};
    for (size_t i = 0; i < 3; ++i) {
      expected.push_back(
          {{"nom", rows[i].first}, {"yol", rows[i].second}, {"zavodniki", c.flags[i] == 't'}});
    }
    // The uchinchi kind applies the path rule, so the prefixes alone decide each row's flag.
    EXPECT_EQ(answer("paketlar", Json{{"serial", "HU1"}, {"tur", "uchinchi"}}), javob(expected));
  }
}

// -s lists by the system flag: a system app updated later stands there with
// its update's path under /data/app, and is a factory package all the same,
// whatever the knowledge base's prefixes; the other kinds keep the path rule.
TEST(Paketlar, EveryRowOfTheSystemKindIsAFactoryPackage) {
  const std::string out =
      "package:/data/app/com.android.chrome-2/base.apk=com.android.chrome\n"
      "package:/system/app/Soat/Soat.apk=com.android.deskclock\n"
      "package:/mnt/expand/x/app/y.apk=com.car.moved\n"
      "package:com.car.bare\n";
  Calls calls;
  // The same output goes to three devices, so only the kind differs between the answers.
  const auto answers = list_each({"tizim", "uchinchi", "yashirin"}, {out, out, out}, calls);
  // The rows come sorted by name, and flags gives each row's zavodniki as t or f in that order.
  const auto rows = [](const std::string& flags) {
    const std::pair<const char*, const char*> names[] = {
        {"com.android.chrome", "/data/app/com.android.chrome-2/base.apk"},
        {"com.android.deskclock", "/system/app/Soat/Soat.apk"},
        {"com.car.bare", ""},
        {"com.car.moved", "/mnt/expand/x/app/y.apk"}};
    Json r = Json::array();
    for (size_t i = 0; i < std::size(names); ++i) {
      r.push_back(
          {{"nom", names[i].first}, {"yol", names[i].second}, {"zavodniki", flags[i] == 't'}});
    }
    return javob(r);
  };
  // The tizim kind: every row is true, the /data/app, /mnt/expand and path-less rows included.
  EXPECT_EQ(answers[0], rows("tttt"));
  // The uchinchi kind: among these four paths, only the /system/app one starts with a built-in
  // factory prefix.
  EXPECT_EQ(answers[1], rows("ftff"));
  // Every package of the hidden kind is here installed and disabled.
  EXPECT_EQ(answers[2], rows("ftff"));
}

// A blank serial is refused before adb runs, and the arguments are decoded serial first, then tur.
// Error texts are the device's output with trailing line ends trimmed. Output starting with Error:
// or the shell's not-found words is an error even when adb ends 0, while output that is only white
// space is an empty list.
TEST(Paketlar, FailuresComeFromTheRunner) {
  const struct {
    std::string name;
    Json args;
    Json scenario;
    std::string answer;
    // The adb calls expected; empty when the command is refused before adb runs.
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
      // Without the shell protocol adb ends 0 whatever pm said.
      {"the package manager's error with success",
       {{"serial", "HU1"}, {"tur", "uchinchi"}},
       ok("Error: Could not access the Package Manager.  Is the system running?\n"),
       xato("Error: Could not access the Package Manager.  Is the system running?"),
       list_call("HU1", "-3")},
      {"the shell's not found with success",
       {{"serial", "HU1"}, {"tur", "tizim"}},
       ok("/system/bin/sh: pm: not found\r\n"),
       xato("/system/bin/sh: pm: not found"),
       list_call("HU1", "-s")},
      {"white space alone is the empty list",
       {{"serial", "HU1"}, {"tur", "tizim"}},
       ok(" \r\n\n"),
       javob(Json::array()),
       list_call("HU1", "-s")},
      {"the hidden kind stops at its first failed listing",
       {{"serial", "HU1"}, {"tur", "yashirin"}},
       Json{{"rules",
             {test::rule(list_args("HU1", {"-u"}), "package:/system/a.apk=a\n"),
              test::rule(list_args("HU1", {}), "Error: java.lang.SecurityException: denied\n")}}},
       xato("Error: java.lang.SecurityException: denied"),
       {list_args("HU1", {"-u"}), list_args("HU1", {})}},
      {"the hidden kind's failed status",
       {{"serial", "HU1"}, {"tur", "yashirin"}},
       Json{{"rules", {test::rule(list_args("HU1", {"-d"}), "", 1, "error: closed\n")}}},
       xato("error: closed"),
       {list_args("HU1", {"-u"}), list_args("HU1", {}), list_args("HU1", {"-d"})}},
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
  // A fresh sandbox and fake adb per case, so the call log holds only that case's calls.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    test::FakeTool adb(box.bin(), "adb", c.scenario);
    EXPECT_EQ(answer("paketlar", c.args), c.answer);
    // The calls show how far the command got: the hidden kind keeps listing while its steps
    // succeed and stops at the first one that fails.
    EXPECT_EQ(adb.calls(), c.calls);
  }
}

// The text appended after pm's Success when a factory package is hidden rather than uninstalled.
const std::string kHidden = " (zavod paketi yashirildi — «tiklash» bilan qaytariladi)";

// The full refusal for a name on the block list; the name appears trimmed, as the spaced systemui
// case shows.
std::string blocked(const std::string& name) {
  return "🔴 «" + name +
         "» — qurilmani ISHLAMAY QO'YADIGAN paket.\n\nBu ro'yxat hujjatlarda «device becomes "
         "unusable» deb belgilangan (systemui, settings, phone, gms, package installer).\n\nBu "
         "yagona blok — qolgan zavod paketlarini o'chirsa bo'ladi.";
}

// The refusal for a trimmed name starting with '-', which adb or pm would read as an option; a
// dash later in a name is accepted.
std::string option_like(const std::string& name) {
  return "Paket nomi yaroqsiz: «" + name + "» — paket nomi «-» bilan boshlanmaydi.";
}

struct ActionCase {
  std::string name;
  Json args;
  Json scenario;
  // The expected response, as compact JSON text.
  std::string answer;
  // Every adb call expected, in order; empty when the command is refused before adb runs.
  Calls calls;
  // A knowledge base written to the settings folder before the call; when unset, the built-in
  // block list applies, while an empty object leaves no block list at all.
  std::optional<Json> doc = std::nullopt;
};

// Each case gets a fresh sandbox, its knowledge base if any, and a fake adb, then one call of
// command; both the response and the full call log are compared.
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

// The paket_ochir arguments; zavodniki true chooses a hide for user 0, false a plain adb
// uninstall.
Json ochir(const std::string& serial, const std::string& paket, bool zavodniki) {
  return Json{{"serial", serial}, {"paket", paket}, {"zavodniki", zavodniki}};
}

// The hide runs inside a device shell command line, so the name arrives already single-quoted for
// that shell.
Calls hide(const std::string& quoted) {
  return {{"-s", "HU1", "shell", "pm", "uninstall", "--user", "0", quoted}};
}
// adb uninstall takes the name unquoted as its own argument, because no shell reads it.
Calls uninstall(const std::string& name) { return {{"-s", "HU1", "uninstall", name}}; }
// The restore's first step, install-existing through cmd package, with the quoted name.
Calls restore(const std::string& quoted) {
  return {{"-s", "HU1", "shell", "cmd", "package", "install-existing", quoted}};
}
// The enabled packages whose name contains the quoted filter; the restore itself must then look
// for the whole name among the rows.
std::vector<std::string> enabled_list(const std::string& quoted) {
  return list_args("HU1", {"-e", quoted});
}
// The same filter without a state option: the installed packages.
std::vector<std::string> installed_list(const std::string& quoted) {
  return list_args("HU1", {quoted});
}
// With -u: packages removed for the user are listed as well, each with its APK path.
std::vector<std::string> every_list(const std::string& quoted) {
  return list_args("HU1", {"-u", quoted});
}
std::vector<std::string> enable(const std::string& quoted) {
  return {"-s", "HU1", "shell", "pm", "enable", quoted};
}
// Installs the package again for user 0 from the APK path its -u row gave, quoted for the device
// shell.
std::vector<std::string> install_own(const std::string& quoted_apk) {
  return {"-s", "HU1", "shell", "pm", "install", "-r", "--user", "0", quoted_apk};
}
// A restore that the list of enabled packages confirms at once.
Calls checked_restore(const std::string& quoted) {
  return {restore(quoted)[0], enabled_list(quoted)};
}
// One that finds the package installed but disabled, enables it and looks again.
Calls enabling_restore(const std::string& quoted) {
  return {restore(quoted)[0], enabled_list(quoted), installed_list(quoted), enable(quoted),
          enabled_list(quoted)};
}
// One that finds it still removed for the user, installs its own APK for the
// user again and looks again.
Calls reinstalling_restore(const std::string& quoted, const std::string& quoted_apk) {
  return {restore(quoted)[0], enabled_list(quoted),    installed_list(quoted),
          every_list(quoted), install_own(quoted_apk), enabled_list(quoted)};
}
// One that finds no road back: the package is neither enabled, nor
// installed, nor known with an APK.
Calls roadless_restore(const std::string& quoted) {
  return {restore(quoted)[0], enabled_list(quoted), installed_list(quoted), every_list(quoted)};
}
// The device's answers to a restore: the given rules first (those that hold
// only after another command), then install-existing's and the enabled list's.
Json restoring(const std::string& quoted, const Json& installed, const std::string& listed,
               std::vector<Json> more = {}) {
  // A string becomes a stdout rule for the install-existing call; any other Json is taken as a
  // complete rule, for example one with an exit code.
  more.push_back(installed.is_string()
                     ? test::rule(restore(quoted)[0], installed.get<std::string>())
                     : installed);
  // Placed last, so a conditional rule for the same list given earlier is tried first.
  more.push_back(test::rule(enabled_list(quoted), listed));
  return Json{{"rules", more}};
}
// A rule that holds once adb got `after`.
Json once(Json rule, const std::vector<std::string>& after) {
  // after holds the arguments adb must already have received for this rule to apply, which lets a
  // list change once enable or a reinstall has run.
  rule["after"] = after;
  return rule;
}

TEST(PaketOchir, HidesFactoryPackagesAndUninstallsOthers) {
  // Names are trimmed before use, non-breaking space included. A blank output, or output holding
  // Failure, Error:, an exception or the shell's not-found words, is an error even with exit 0.
  // The error text keeps inner line breaks and tabs and drops only trailing line ends. A failed
  // uninstall makes one call and falls back to nothing.
  run_actions(
      "paket_ochir",
      {
          {"hide", ochir("HU1", " com.car.radio\t", true), ok("Success\r\n"),
           javob("Success" + kHidden), hide("'com.car.radio'")},
          {"hide, nothing printed", ochir("HU1", "com.car.radio", true), ok(" \n"),
           xato("adb noma'lum xato qaytardi"), hide("'com.car.radio'")},
          // Without the shell protocol adb ends 0 whatever pm said: the words decide.
          {"hide, the package manager refuses with success", ochir("HU1", "com.car.radio", true),
           ok("Failure [not installed for 0]\n"), xato("Failure [not installed for 0]"),
           hide("'com.car.radio'")},
          {"hide, the package manager's error with success", ochir("HU1", "com.car.radio", true),
           ok("Error: Could not access the Package Manager.  Is the system running?\r\n"),
           xato("Error: Could not access the Package Manager.  Is the system running?"),
           hide("'com.car.radio'")},
          {"hide, an exception with success", ochir("HU1", "com.car.radio", true),
           ok("java.lang.SecurityException: Shell does not have permission to access user 0\n"
              "\tat com.android.server.am.ActivityManagerService.handleIncomingUser\n"),
           xato("java.lang.SecurityException: Shell does not have permission to access user 0\n"
                "\tat com.android.server.am.ActivityManagerService.handleIncomingUser"),
           hide("'com.car.radio'")},
          {"hide, no package manager", ochir("HU1", "com.car.radio", true),
           ok("/system/bin/sh: pm: not found\n"), xato("/system/bin/sh: pm: not found"),
           hide("'com.car.radio'")},
          {"uninstall", ochir("HU1", "\u00a0com.car.radio ", false), ok("Success\n"),
           javob("Success"), uninstall("com.car.radio")},
          {"uninstall, nothing printed", ochir("HU1", "com.car.radio", false), ok(""),
           xato("adb noma'lum xato qaytardi"), uninstall("com.car.radio")},
          {"uninstall, refused with success", ochir("HU1", "com.car.radio", false),
           ok("Failure [DELETE_FAILED_INTERNAL_ERROR]\n"),
           xato("Failure [DELETE_FAILED_INTERNAL_ERROR]"), uninstall("com.car.radio")},
          {"uninstall, no package manager", ochir("HU1", "com.car.radio", false),
           ok("/system/bin/sh: pm: not found\n"), xato("/system/bin/sh: pm: not found"),
           uninstall("com.car.radio")},
          {"adb fails", ochir("HU1", "com.car.radio", true), fails("adb: device 'HU1' not found\n"),
           xato("adb: device 'HU1' not found"), hide("'com.car.radio'")},
          {"no fall-back after a failed uninstall", ochir("HU1", "com.car.radio", false),
           fails("Failure [DELETE_FAILED_USER_RESTRICTED]\n"),
           xato("Failure [DELETE_FAILED_USER_RESTRICTED]"), uninstall("com.car.radio")},
      });
}

TEST(PaketOchir, RefusesInTheOrderNameBlockListSerial) {
  // The checks run in this order: blank name, block list, leading dash, blank serial; each refusal
  // comes before any adb call. Trimming covers the ideographic space. The block list matches the
  // trimmed name exactly and with letter case. A user list replaces the built-in one, skips
  // non-string items and never trims its own items. The arguments are decoded paket before
  // zavodniki.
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
          {"a dash inside the name is fine", ochir("HU1", "com.car-radio", false), ok("Success\n"),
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
          {"empty block list", ochir("HU1", "com.android.systemui", true), ok("Success\n"),
           javob("Success" + kHidden), hide("'com.android.systemui'"),
           Json{{"halokatli_paketlar", {{"royxat", Json::array()}}}}},
          {"missing block list", ochir("HU1", "com.android.systemui", false), ok("Success\n"),
           javob("Success"), uninstall("com.android.systemui"), Json::object()},
          {"untrimmed items never match", ochir("HU1", "com.car.radio", false), ok("Success\n"),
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
  const std::string q = "'com.car.radio'";
  const std::string radio = "Package com.car.radio installed for user: 0";
  const std::string radio_row = "package:/system/app/Radio/Radio.apk=com.car.radio\n";
  const std::string refused =
      "java.lang.SecurityException: Shell cannot change component state for com.car.radio";
  // The plain arguments for restoring the radio package.
  const Json radio_args = Json{{"serial", "HU1"}, {"paket", "com.car.radio"}};
  // Android 7.x's package service and 6's shell, which lack the command.
  const Json unknown_command = Json{
      {"args", restore(q)[0]}, {"stdout", "Unknown command: install-existing\n"}, {"exit", 255}};
  // A shell without cmd prints this; it never appears in an error text, unlike the other words
  // install-existing prints.
  const std::string no_cmd = "/system/bin/sh: cmd: not found\n";
  // The -u list, where only the whole name counts.
  const std::string every = "package:/system/app/Radio2/Radio2.apk=com.car.radio2\n" + radio_row +
                            "package:/data/app/x.apk=xcom.car.radio\n";
  // The row the lists show after a reinstall: the same name, with its path moved under /data/app.
  const std::string updated = "package:/data/app/com.car.radio-1/base.apk=com.car.radio\n";
  // The -u row's path, single-quoted as the install command must carry it.
  const std::string apk = "'/system/app/Radio/Radio.apk'";
  // A device on which the package comes back through its own APK:
  // install-existing answers `first`, -u lists `every`, `pm install` of the
  // APK answers `installed`, and the enabled list shows the package after it.
  const auto own_apk = [&](const Json& first, const std::string& every_out,
                           const std::string& quoted_apk, const std::string& installed) {
    // The installed list has no rule here, and the expected calls show that the restore goes on to
    // the -u list.
    return restoring(
        q, first, "",
        {once(test::rule(enabled_list(q), updated), install_own(quoted_apk)),
         test::rule(every_list(q), every_out), test::rule(install_own(quoted_apk), installed)});
  };
  // The restore runs install-existing, then looks for the whole name in the enabled list. If it is
  // not there, it looks in the installed list and enables the package when found. Failing that, it
  // reinstalls from the -u row's APK path for user 0 and looks again. Success answers with the
  // last useful output, trimmed, or Tiklandi. A dead end answers with install-existing's words, or
  // the fixed not-restored text when it printed nothing useful. A failed status or a list's error
  // stops at once with that output.
  run_actions(
      "paket_tikla",
      {
          {"restored", Json{{"serial", "HU1"}, {"paket", " com.car.radio\n"}},
           restoring(q, radio + "\r\n", radio_row), javob(radio), checked_restore(q)},
          {"nothing printed", radio_args, restoring(q, "\n", radio_row), javob("Tiklandi"),
           checked_restore(q)},
          {"a blocked name runs too", Json{{"serial", "HU1"}, {"paket", "com.android.systemui"}},
           restoring("'com.android.systemui'",
                     "Package com.android.systemui installed for user: 0\n",
                     "package:/system/priv-app/SystemUI/SystemUI.apk=com.android.systemui\n"),
           javob("Package com.android.systemui installed for user: 0"),
           checked_restore("'com.android.systemui'")},
          {"a disabled one is enabled", radio_args,
           restoring(q, radio + "\n", "",
                     {once(test::rule(enabled_list(q), radio_row), enable(q)),
                      test::rule(installed_list(q), radio_row),
                      test::rule(enable(q), "Package com.car.radio new state: enabled\n")}),
           javob("Package com.car.radio new state: enabled"), enabling_restore(q)},
          // Android 7.x: no install-existing; the package's own APK as the -u
          // list names it, for the user again.
          {"no install-existing: the own APK", radio_args,
           own_apk(unknown_command, every, apk, "Success\n"), javob("Success"),
           reinstalling_restore(q, apk)},
          // Android 6: no cmd, and every road ends 0.
          {"no cmd: the own APK", radio_args,
           own_apk(no_cmd, every, apk, "\tpkg: /system/app/Radio/Radio.apk\nSuccess\n"),
           javob("pkg: /system/app/Radio/Radio.apk\nSuccess"), reinstalling_restore(q, apk)},
          {"install-existing left it out: the own APK", radio_args,
           own_apk(radio + "\n", radio_row, apk, "Success\n"), javob("Success"),
           reinstalling_restore(q, apk)},
          {"the own APK at a path that needs quoting", radio_args,
           own_apk(unknown_command, "package:/system/app/My Radio/it's.apk=com.car.radio\n",
                   "'/system/app/My Radio/it'\\''s.apk'", "Success\n"),
           javob("Success"), reinstalling_restore(q, "'/system/app/My Radio/it'\\''s.apk'")},
          {"reinstalled, then still disabled: enabled",
           radio_args,
           restoring(
               q, unknown_command, "",
               {once(test::rule(enabled_list(q), radio_row), enable(q)),
                once(test::rule(installed_list(q), updated), install_own(apk)),
                test::rule(every_list(q), radio_row), test::rule(install_own(apk), "Success\n"),
                test::rule(enable(q), "Package com.car.radio new state: enabled\n")}),
           javob("Package com.car.radio new state: enabled"),
           {restore(q)[0], enabled_list(q), installed_list(q), every_list(q), install_own(apk),
            enabled_list(q), installed_list(q), enable(q), enabled_list(q)}},
          {"no install-existing, already enabled", radio_args,
           restoring(q, unknown_command, radio_row), javob("Tiklandi"), checked_restore(q)},
          {"the own APK refused with its status",
           radio_args,
           restoring(q, unknown_command, "",
                     {test::rule(every_list(q), radio_row),
                      test::rule(install_own(apk), "", 1,
                                 "Error: Can't open non-file: /system/app/Radio/Radio.apk\n")}),
           xato("Error: Can't open non-file: /system/app/Radio/Radio.apk"),
           {restore(q)[0], enabled_list(q), installed_list(q), every_list(q), install_own(apk)}},
          // The shell's words for the missing cmd are not the failure's.
          {"the own APK refused with success",
           radio_args,
           restoring(q, no_cmd, "",
                     {test::rule(every_list(q), radio_row),
                      test::rule(install_own(apk),
                                 "\tpkg: /system/app/Radio/Radio.apk\n"
                                 "Failure [INSTALL_FAILED_INVALID_URI]\n")}),
           xato("pkg: /system/app/Radio/Radio.apk\nFailure [INSTALL_FAILED_INVALID_URI]"),
           {restore(q)[0], enabled_list(q), installed_list(q), every_list(q), install_own(apk),
            enabled_list(q), installed_list(q)}},
          // The list's filter is a part of a name: only the whole name counts.
          {"only other names hold it", radio_args,
           restoring(q, radio + "\n",
                     "package:/system/app/R2.apk=com.car.radio2\npackage:/data/app/x.apk=x"
                     "com.car.radio\n",
                     {test::rule(installed_list(q), "package:/system/app/R2.apk=com.car.radio2\n"),
                      test::rule(every_list(q), "package:/system/app/R2.apk=com.car.radio2\n")}),
           xato(radio), roadless_restore(q)},
          {"enable refused with its status",
           radio_args,
           restoring(q, radio + "\n", "",
                     {test::rule(installed_list(q), radio_row),
                      test::rule(enable(q), "", 255, refused + "\n")}),
           xato(refused),
           {restore(q)[0], enabled_list(q), installed_list(q), enable(q)}},
          // Without the shell protocol every step ends 0: the device's words.
          {"enable refused with success", radio_args,
           restoring(
               q, radio + "\n", "",
               {test::rule(installed_list(q), radio_row), test::rule(enable(q), refused + "\n")}),
           xato(radio + "\n" + refused), enabling_restore(q)},
          {"enable refused with success, no cmd", radio_args,
           restoring(
               q, no_cmd, "",
               {test::rule(installed_list(q), radio_row), test::rule(enable(q), refused + "\n")}),
           xato(refused), enabling_restore(q)},
          {"no such package, with success", Json{{"serial", "HU1"}, {"paket", "com.x"}},
           restoring("'com.x'",
                     "android.content.pm.PackageManager$NameNotFoundException: Package com.x "
                     "doesn't exist\n",
                     "\n"),
           xato("android.content.pm.PackageManager$NameNotFoundException: Package com.x doesn't "
                "exist"),
           roadless_restore("'com.x'")},
          {"no such package on a device without install-existing",
           Json{{"serial", "HU1"}, {"paket", "com.x"}},
           restoring("'com.x'",
                     Json{{"args", restore("'com.x'")[0]},
                          {"stdout", "Unknown command: install-existing\n"},
                          {"exit", 255}},
                     ""),
           xato("«com.x» tiklanmadi: paket menejeri uni yoqilgan deb ko'rsatmadi."),
           roadless_restore("'com.x'")},
          {"the list's error", radio_args,
           restoring(q, radio + "\n",
                     "Error: Could not access the Package Manager.  Is the system running?\n"),
           xato("Error: Could not access the Package Manager.  Is the system running?"),
           checked_restore(q)},
          {"nothing said and not enabled", radio_args, ok(""),
           xato("«com.car.radio» tiklanmadi: paket menejeri uni yoqilgan deb ko'rsatmadi."),
           roadless_restore(q)},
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
           xato("error: closed"), checked_restore("'com.x'")},
      });
}

// What the device's shell makes of the word it receives after "shell".
std::string as_shell_reads_it(const std::string& word) {
  // Runs the local /bin/sh with printf '%s' followed by the word, so the word is parsed as one
  // POSIX shell command word and printed back. A failed run or nonzero exit gives a marker that
  // matches no name.
  auto r = process::run("/bin/sh", {"-c", "printf '%s' " + word});
  return r && r->exit_code == 0 ? r->out : "<shell failed>";
}

TEST(PackageNames, ReachTheDeviceShellAsOneWord) {
  // Names holding quotes, a semicolon, command substitutions, backslashes and a comment sign, plus
  // one ordinary name; each must come back from the shell unchanged.
  const std::string names[] = {"a'b; c", "x$(touch pwned)`id`", "'", "q\\\"; echo INJECTED #",
                               "com.car.radio"};
  // Every name is installed and enabled, so each restore is confirmed by
  // one look at the list.
  std::string listed;
  for (const std::string& name : names) listed += "package:/system/app/x.apk=" + name + "\n";
  test::Sandbox box;
  // Prefix rules: any pm list call prints every name, and the hide and adb uninstall print
  // Success. No rule answers install-existing, and each restore still ends in Tiklandi because the
  // list shows the name.
  test::FakeTool adb(
      box.bin(), "adb",
      Json{{"rules",
            {{{"prefix", {"-s", "HU1", "shell", "pm", "list"}}, {"stdout", listed}},
             {{"prefix", {"-s", "HU1", "shell", "pm", "uninstall"}}, {"stdout", "Success\n"}},
             {{"prefix", {"-s", "HU1", "uninstall"}}, {"stdout", "Success\n"}}}}});
  std::vector<Json> requests;
  // Three requests per name, in order hide, restore, uninstall; the answers and calls are then
  // read by index.
  for (const std::string& name : names) {
    requests.push_back({{"buyruq", "paket_ochir"}, {"args", ochir("HU1", name, true)}});
    requests.push_back({{"buyruq", "paket_tikla"}, {"args", {{"serial", "HU1"}, {"paket", name}}}});
    requests.push_back({{"buyruq", "paket_ochir"}, {"args", ochir("HU1", name, false)}});
  }
  const std::vector<Json> answers = test::dispatch(requests);
  const Calls calls = adb.calls();
  // ASSERT stops here, so the index arithmetic below never reads past the end.
  ASSERT_EQ(answers.size(), requests.size());
  // Hide; restore and its look at the list; uninstall.
  ASSERT_EQ(calls.size(), 4 * std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::string& name = names[i];
    SCOPED_TRACE(name);
    // Hide answers with the factory suffix, restore with Tiklandi, uninstall with plain Success.
    EXPECT_EQ(json::write_compact(answers[3 * i]), javob("Success" + kHidden));
    EXPECT_EQ(json::write_compact(answers[3 * i + 1]), javob("Tiklandi"));
    EXPECT_EQ(json::write_compact(answers[3 * i + 2]), javob("Success"));
    // The word counts fix the call shapes: 8 for the hide, 7 for install-existing, 9 for the
    // enabled list, each ending in the quoted name.
    ASSERT_EQ(calls[4 * i].size(), 8u);
    // Reading the last word back through a shell must give the name exactly, whatever characters
    // it holds.
    EXPECT_EQ(as_shell_reads_it(calls[4 * i].back()), name);
    ASSERT_EQ(calls[4 * i + 1].size(), 7u);
    EXPECT_EQ(as_shell_reads_it(calls[4 * i + 1].back()), name);
    ASSERT_EQ(calls[4 * i + 2].size(), 9u);
    EXPECT_EQ(as_shell_reads_it(calls[4 * i + 2].back()), name);
    // Not a shell form: adb gets the name as its own argument.
    EXPECT_EQ(calls[4 * i + 3], uninstall(name)[0]);
  }
  // The $(touch pwned) inside one name never ran: no such file appears in the working folder.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  // Worked quoting: each embedded ' closes the quote, adds an escaped quote and reopens it, so
  // a'b; c is sent as 'a'\''b; c'.
  EXPECT_EQ(calls[0], hide("'a'\\''b; c'")[0]);
  EXPECT_EQ(calls[1], restore("'a'\\''b; c'")[0]);
  EXPECT_EQ(calls[2], enabled_list("'a'\\''b; c'"));
}

}  // namespace
}  // namespace kelvor
