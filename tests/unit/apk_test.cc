// APK installation: the reading of its outcome, and the whole road through
// kelvor-dispatch against a fake adb.
#include "core/apk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/bilim.h"
#include "core/json.h"
#include "core/text.h"
#include "support.h"

namespace kelvor {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// The fall-back's single device path: push copies the APK here, pm installs from it and rm deletes
// it, so the push, pm and rm lists below must all use this same string.
constexpr std::string_view kDevicePath = "/data/local/tmp/kelvor-ornat.apk";

// Puts adb's device selection in front of the arguments; on("S1", {"install"}) gives {"-s", "S1",
// "install"}. The serial goes in exactly as given, which SerialReachesAdbUntrimmed relies on.
std::vector<std::string> on(std::string serial, std::vector<std::string> args) {
  args.insert(args.begin(), {"-s", std::move(serial)});
  return args;
}

// install, push, pm and rm build the exact argument lists the fake adb should see for each step of
// an installation on S1, in the order the steps run.
std::vector<std::string> install(const std::string& apk) {
  return on("S1", {"install", "-r", apk});
}
std::vector<std::string> push(const std::string& apk) {
  return on("S1", {"push", apk, std::string(kDevicePath)});
}
std::vector<std::string> pm() {
  return on("S1", {"shell", "pm", "install", "-r", std::string(kDevicePath)});
}
std::vector<std::string> rm() { return on("S1", {"shell", "rm", "-f", std::string(kDevicePath)}); }

// Any call that matches no rule gets exit 99 and "unexpected", so a stray or misordered adb call
// makes the expected answer fail instead of passing unnoticed.
Json scenario(std::vector<Json> rules) {
  return Json{{"rules", std::move(rules)}, {"default", {{"exit", 99}, {"stderr", "unexpected"}}}};
}

// A sandbox, an APK file holding "PK" and a fake adb in the sandbox's bin folder. apk and adb are
// initialised from box, so box must stay declared first.
struct World {
  test::Sandbox box;
  std::string apk = box.dir() / "app.apk";
  test::FakeTool adb{box.bin(), "adb"};
  World() { test::write(apk, "PK"); }
};

TEST(ApkOrnat, ChecksThePathBeforeAnythingRunsOnTheDevice) {
  World w;
  // UPPER.APK and a folder named folder.apk both pass (their xato is empty), so the extension
  // check ignores letter case and does not require a regular file; app.apk.zip fails because only
  // the last extension counts.
  std::filesystem::create_directories(w.box.dir() / "folder.apk");
  test::write(w.box.dir() / "app.apk.zip", "PK");
  test::write(w.box.dir() / "UPPER.APK", "PK");
  // The table pads this path with spaces, yet the error names it without them, so the path is
  // trimmed before the existence check.
  const std::string missing = w.box.dir() / "missing.zip";
  const struct {
    std::string yol;
    std::string xato;  // empty: the path passes and adb's install runs
  } cases[] = {
      {"", "APK yo'li kerak."},
      {" \t\u3000", "APK yo'li kerak."},
      {"  " + missing + "  ", "APK topilmadi: " + missing},
      {w.box.dir() / "app.apk.zip", "Fayl .apk bo'lishi kerak."},
      {w.box.dir() / "UPPER.APK", ""},
      {w.box.dir() / "folder.apk", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yol);
    // Each case gets its own fake adb, named by the case's index (&c - cases) and reached through
    // KELVOR_ADB; its single rule answers install with the path as written in the table.
    test::FakeTool adb(w.box.bin(), "adb-" + std::to_string(&c - cases),
                       scenario({test::rule({"-s", "S1", "install", "-r", c.yol}, "Success\n")}));
    w.box.env().set("KELVOR_ADB", adb.path());
    const Json r = test::call("apk_ornat", Json{{"serial", "S1"}, {"yol", c.yol}});
    // A refused path must leave adb without a single call, which shows the path is checked before
    // anything runs on the device.
    if (c.xato.empty()) {
      EXPECT_EQ(r, (Json{{"javob", "Success"}}));
      EXPECT_EQ(adb.calls(), (Calls{install(c.yol)}));
    } else {
      EXPECT_EQ(r, (Json{{"xato", c.xato}}));
      EXPECT_EQ(adb.calls(), Calls{});
    }
  }
}

// adb's legacy install, as on a device without the shell protocol.
const std::string kOlderSdk =
    "Performing Push Install\n/home/usta/app.apk: 1 file pushed, 0 skipped. 9.1 MB/s (2 bytes "
    "in 0.000s)\nFailure [INSTALL_FAILED_OLDER_SDK]\r\n";

// The path given to the runner is padded with a space and a newline, yet every expected list uses
// the bare path, so the runner trims it before building adb's arguments.
TEST(ApkOrnat, InstallsWithTheTrimmedPathAndFallsBackThroughThePackageManager) {
  // When the fall-back also fails, the expected xato is E without its "\r\n", so the runner
  // reports the first attempt's error text trimmed.
  const std::string E = "adb: failed to install: Failure [INSTALL_FAILED_ABORTED: x]";
  const Json install_fails{{"exit", 1}, {"stderr", E + "\r\n"}};
  const struct {
    std::string name;
    std::vector<Json> rules;  // args given as the first attempt, push, pm, rm
    std::string javob;
    std::string xato;
    int runs;  // how many of install, push, pm, rm ran
  } cases[] = {
      {"first attempt succeeds",
       {test::rule({"install"}, "  Performing Streamed Install\nSuccess\n\n")},
       "Performing Streamed Install\nSuccess",
       "",
       1},
      // A device without the shell protocol ends the install with status 0
      // whatever the package manager said.
      {"first attempt ends well without the package manager's word: the fall-back decides",
       {test::rule({"install"}, ""), test::rule({"push"}, ""), test::rule({"pm"}, "Success\n"),
        test::rule({"rm"}, "")},
       "Success (zaxira usul: pm install)",
       "",
       4},
      {"first attempt ends well with a failure: the fall-back decides",
       {test::rule({"install"}, kOlderSdk), test::rule({"push"}, ""),
        test::rule({"pm"}, "\tpkg: /data/local/tmp/kelvor-ornat.apk\r\nSuccess\r\n"),
        test::rule({"rm"}, "")},
       "pkg: /data/local/tmp/kelvor-ornat.apk\r\nSuccess (zaxira usul: pm install)",
       "",
       4},
      {"both end well with a failure: the first one's words",
       {test::rule({"install"}, kOlderSdk), test::rule({"push"}, ""),
        test::rule({"pm"}, "Failure [INSTALL_FAILED_OLDER_SDK]\n"), test::rule({"rm"}, "")},
       "",
       std::string(text::trim(kOlderSdk)),
       4},
      {"package manager says Success",
       {install_fails, test::rule({"push"}, "1 file pushed"), test::rule({"pm"}, "Success\n"),
        test::rule({"rm"}, "")},
       "Success (zaxira usul: pm install)",
       "",
       4},
      {"package manager's own letter case is kept",
       {install_fails, test::rule({"push"}, ""), test::rule({"pm"}, " \tSUCCESS: Done \n"),
        test::rule({"rm"}, "")},
       "SUCCESS: Done (zaxira usul: pm install)",
       "",
       4},
      {"failed clean-up changes nothing",
       {install_fails, test::rule({"push"}, ""), test::rule({"pm"}, "Success"),
        test::rule({"rm"}, "", 1, "rm: denied")},
       "Success (zaxira usul: pm install)",
       "",
       4},
      {"package manager without success: first error, clean-up still runs",
       {install_fails, test::rule({"push"}, ""), test::rule({"pm"}, "Failure [INSTALL_FAILED]\n"),
        test::rule({"rm"}, "")},
       "",
       E,
       4},
      {"package manager fails: first error, clean-up still runs",
       {install_fails, test::rule({"push"}, ""), test::rule({"pm"}, "Success", 1, "pm: broken"),
        test::rule({"rm"}, "")},
       "",
       E,
       4},
      {"copy fails: neither package manager nor clean-up",
       {install_fails, test::rule({"push"}, "", 1, "adb: error: failed to copy")},
       "",
       E,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    // Each rule answers the list at its place: install, push, pm, rm.
    const std::vector<std::vector<std::string>> lists = {install(w.apk), push(w.apk), pm(), rm()};
    std::vector<Json> rules;
    // Rules take their args from lists by position, so a case with two rules answers only install
    // and push; any later call would get the default exit 99.
    for (size_t i = 0; i < c.rules.size(); ++i) {
      Json r = c.rules[i];
      r["args"] = lists[i];
      rules.push_back(r);
    }
    // Replaces this World's fake adb answers with the case's rules before the single call below.
    w.adb.scenario(scenario(rules));
    const Json r = test::call("apk_ornat", Json{{"serial", "S1"}, {"yol", " " + w.apk + "\n"}});
    if (c.xato.empty()) {
      EXPECT_EQ(r, (Json{{"javob", c.javob}}));
    } else {
      EXPECT_EQ(r, (Json{{"xato", c.xato}}));
    }
    // Compares the first runs entries of lists, which also checks the order; runs 2 means install
    // then push and nothing after, runs 4 means the clean-up ran.
    EXPECT_EQ(w.adb.calls(), Calls(lists.begin(), lists.begin() + c.runs));
  }
}

// The APK exists, yet a serial made only of spaces is refused with no adb call at all.
TEST(ApkOrnat, BlankSerialIsTheRunnersRefusalAndRunsNothing) {
  World w;
  const Json r = test::call("apk_ornat", Json{{"serial", "  "}, {"yol", w.apk}});
  EXPECT_EQ(r, (Json{{"xato", "Qurilma tanlanmagan."}}));
  EXPECT_EQ(w.adb.calls(), Calls{});
}

// The rule only matches " S1 " with its spaces, so the blank-serial check trims a copy while adb
// receives the serial untouched.
TEST(ApkOrnat, SerialReachesAdbUntrimmed) {
  World w;
  w.adb.scenario(scenario({test::rule(on(" S1 ", {"install", "-r", w.apk}), "Success")}));
  EXPECT_EQ(test::call("apk_ornat", Json{{"serial", " S1 "}, {"yol", w.apk}}),
            (Json{{"javob", "Success"}}));
}

// A knowledge base whose second entry matches an INSTALL_FAILED_TEST error.
const Json kJoinedLines = {
    {"xato_yechimlari",
     {{{"kalitlar", {"nothing here"}}, {"sarlavha", "Avval"}, {"yechim", {"x"}}},
      {{"kalitlar", {7, nullptr, "INSTALL_FAILED_TEST"}},
       {"sarlavha", "Sinov"},
       {"yechim", {"bir", 2, "", "uch"}}}}}};

// The installation fails with E and the copy for the fall-back fails too.
std::string failure_for(World& w, const std::string& E) {
  // The install fails with E and the push fails too, so the runner stops after two calls and its
  // xato is E followed by any hint.
  w.adb.scenario(scenario({
      Json{{"args", install(w.apk)}, {"exit", 1}, {"stderr", E}},
      test::rule(push(w.apk), "", 1, "adb: error: no space"),
  }));
  // at throws when the answer holds javob instead of xato, so an unexpected success fails the
  // calling test.
  return test::call("apk_ornat", Json{{"serial", "S1"}, {"yol", w.apk}})
      .at("xato")
      .get<std::string>();
}

// pm_natijasi gives the trimmed answer, keeping its letter case, when it holds a success and no
// failure word, and nullopt otherwise. "push-success" counts as success although "Success" also
// appears inside a file name; the four other push fixtures give nullopt even though such a device
// ends them with status 0.
TEST(PmNatijasi, ASuccessAnywhereInTheTrimmedAnswerAndNoWordOfFailure) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"success", "Success"},
      {"success-upper", "SUCCESS: Done"},
      {"failure", std::nullopt},
      {"push-success",
       "Performing Push Install\n/home/usta/SuccessFactors.apk: 1 file pushed, 0 skipped. 31.4 "
       "MB/s (5243 bytes in 0.000s)\n\tpkg: /data/local/tmp/SuccessFactors.apk\nSuccess"},
      // A device without the shell protocol ends each with status 0.
      {"push-failure", std::nullopt},
      {"push-error", std::nullopt},
      {"push-exception", std::nullopt},
      {"push-not-found", std::nullopt},
  };
  for (const auto& [fixture, natija] : cases) {
    SCOPED_TRACE(fixture);
    EXPECT_EQ(pm_natijasi(test::fixture("adb/pm-install-" + fixture + ".txt")), natija);
  }
}

// The built-in downgrade hint, expected both from ornatish_xatosi directly and from a full
// installation.
const std::string kDowngradeHint =
    "🔴 Qurilmada yangiroq versiya turibdi\n\nEskiroq versiyani o'rnatmoqchisiz.\nYo mavjudini "
    "avval o'chiring, yo yangiroq APK toping.";

TEST(OrnatishXatosi, BuiltInHintsFollowTheError) {
  const struct {
    std::string fixture;
    std::string hint;  // empty: the error alone
  } cases[] = {
      {"downgrade", kDowngradeHint},
      {"user-restricted",
       "🔴 Xiaomi (MIUI/HyperOS) qurilma cheklovi — ilova xatosi EMAS\n\n"
       "Telefonda «Dasturchi uchun» bo'limida:\n"
       "1. «Install via USB» — YOQING\n"
       "2. «USB debugging (Security settings)» — YOQING\n"
       "3. Bo'lim oxiridagi «Reset to default values» ni 5 marta bosing\n"
       "4. «Turn on system optimization» — O'CHIRING\n"
       "5. USB ni uzib-ulang; kerak bo'lsa qayta yuklang\n"
       "\n"
       "Eslatma: katta OS yangilanishidan keyin bu sozlamalar qaytadan tiklanadi.\n"
       "Bu cheklov Xiaomi qobig'iga xos — mashina bort kompyuterida kutilmaydi."},
      {"more-than-one",
       "🔴 Bir nechta qurilma ulangan\n\n«Qurilmalar» bo'limidan kerakligini tanlang.\nBuyruq "
       "noto'g'ri mashinaga tushmasligi kerak."},
      {"unauthorized",
       "🔴 Qurilmada ruxsat berilmagan\n\nQurilma ekranida «USB nosozliklarni tuzatishga ruxsat "
       "berilsinmi?» oynasini toping.\n«Ruxsat berish» + «Bu kompyuterga doim ishonish» ni "
       "belgilang."},
      {"invalid-apk", ""},
  };
  // The sandbox leaves no bilim.json in the settings folder, so bilim_yukla serves the built-in
  // knowledge base here.
  test::Sandbox box;
  const Json bilim = bilim_yukla();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string E = test::fixture("adb/install-" + c.fixture + ".txt");
    // A hint is joined to the error by a blank line; invalid-apk matches no built-in entry, so E
    // comes back unchanged.
    EXPECT_EQ(ornatish_xatosi(E, bilim), c.hint.empty() ? E : E + "\n\n" + c.hint);
  }
}

// E holds "TEST_ONLY", and both "test_only" and "TEST_ONLY" keys match, so keys are found as
// substrings regardless of letter case. The walk ends, with no hint, at the first malformed entry
// even when a later one matches, and the first match decides: if its yechim is not a list, E
// stands alone. A hint is "🔴 " + title + "\n\n" + the text lines joined by "\n", so {"bir", 2, "",
// "uch"} gives "bir\n\nuch": 2 is dropped and "" stays as an empty line.
TEST(OrnatishXatosi, HintWalkOverTheKnowledgeBase) {
  const std::string E = "Failure [INSTALL_FAILED_TEST_ONLY: installPackageLI]";
  const Json later_match = {{"kalitlar", {"test_only"}}, {"sarlavha", "Keyin"}, {"yechim", {"b"}}};
  const struct {
    std::string name;
    Json bilim;
    std::string hint;  // empty: E alone
  } cases[] = {
      {"lines joined, non-texts skipped", kJoinedLines, "🔴 Sinov\n\nbir\n\nuch"},
      {"an entry without keys ends the walk",
       {{"xato_yechimlari", {{{"sarlavha", "x"}}, later_match}}},
       ""},
      {"keys that are not a list end the walk",
       {{"xato_yechimlari", {{{"kalitlar", "test_only"}, {"yechim", {"a"}}}, later_match}}},
       ""},
      {"an entry that is not an object ends the walk",
       {{"xato_yechimlari", Json::array({"test_only", later_match})}},
       ""},
      {"the first match decides even without lines",
       {{"xato_yechimlari", {{{"kalitlar", {"TEST_ONLY"}}, {"yechim", "a"}}, later_match}}},
       ""},
      {"missing lines decide as well",
       {{"xato_yechimlari", {{{"kalitlar", {"TEST_ONLY"}}, {"sarlavha", "T"}}, later_match}}},
       ""},
      {"empty lines leave two line breaks after the title",
       {{"xato_yechimlari",
         {{{"kalitlar", {"test_only"}}, {"sarlavha", "T"}, {"yechim", Json::array()}}}}},
       "🔴 T\n\n"},
      {"a title that is not a text is empty",
       {{"xato_yechimlari", {{{"kalitlar", {"test_only"}}, {"sarlavha", 5}, {"yechim", {"a"}}}}}},
       "🔴 \n\na"},
      {"an empty key matches any error",
       {{"xato_yechimlari", {{{"kalitlar", {""}}, {"sarlavha", "Har"}, {"yechim", {"a"}}}}}},
       "🔴 Har\n\na"},
      {"no match anywhere",
       {{"xato_yechimlari", {{{"kalitlar", {"zzz"}}, {"yechim", {"a"}}}}}},
       ""},
      {"section not a list", {{"xato_yechimlari", {{"kalitlar", {"test_only"}}}}}, ""},
      {"document not an object", Json::array({later_match}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ornatish_xatosi(E, c.bilim), c.hint.empty() ? E : E + "\n\n" + c.hint);
  }
}

TEST(ApkOrnat, TheHintFollowsTheErrorItsAdbGave) {
  World w;
  const std::string E = test::fixture("adb/install-downgrade.txt");
  EXPECT_EQ(failure_for(w, E), E + "\n\n" + kDowngradeHint);
  // A fresh World gives the second call its own call log and scenario; INSTALL_FAILED_INVALID_APK
  // has no entry, so the error comes back alone.
  World plain;
  EXPECT_EQ(failure_for(plain, "Failure [INSTALL_FAILED_INVALID_APK]"),
            "Failure [INSTALL_FAILED_INVALID_APK]");
}

// The install ends with status 0, but its output holds no success, so the fall-back runs; once
// push fails, the error reported is the install's output trimmed of its surrounding newlines, and
// the hint is chosen from that text.
TEST(ApkOrnat, TheHintFollowsThePackageManagersWordsOfAnInstallThatEndedWell) {
  World w;
  const std::string E = "Performing Push Install\n\tpkg: /data/local/tmp/app.apk\n" +
                        test::fixture("adb/install-downgrade.txt");
  w.adb.scenario(scenario({
      test::rule(install(w.apk), "\n" + E + "\n"),
      test::rule(push(w.apk), "", 1, "adb: error: no space"),
  }));
  EXPECT_EQ(test::call("apk_ornat", Json{{"serial", "S1"}, {"yol", w.apk}}),
            (Json{{"xato", E + "\n\n" + kDowngradeHint}}));
  EXPECT_EQ(w.adb.calls(), (Calls{install(w.apk), push(w.apk)}));
}

// The hint comes from kJoinedLines written to config/kelvor/bilim.json in the sandbox, so the
// runner reads the knowledge base from the settings folder rather than the built-in copy.
TEST(ApkOrnat, TheKnowledgeBaseInTheSettingsFolderGivesTheHint) {
  World w;
  std::filesystem::create_directories(w.box.dir() / "config/kelvor");
  test::write(w.box.dir() / "config/kelvor/bilim.json", kJoinedLines.dump());
  const std::string E = "Failure [INSTALL_FAILED_TEST_ONLY: installPackageLI]";
  EXPECT_EQ(failure_for(w, E), E + "\n\n🔴 Sinov\n\nbir\n\nuch");
}

// One row per path, in order, and each row's yol keeps the path as given. The padded path is
// installed with its trimmed form, so adb sees install(w.apk) twice; the missing and empty paths
// fail with no adb call, and a failed row does not stop the rows after it.
TEST(ApklarOrnat, OneRowPerPathInOrder) {
  World w;
  const std::string missing = w.box.dir() / "gone.apk";
  w.adb.scenario(scenario({
      test::rule(install(w.apk), "Success\n"),
  }));
  const std::string padded = "  " + w.apk + " ";
  const auto out = test::dispatch(
      {Json{{"buyruq", "apklar_ornat"},
            {"args", {{"serial", "S1"}, {"yollar", {padded, missing, "", w.apk}}}}}});
  // One request to dispatch must give exactly one output.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(json::write_compact(out[0]),
            "{\"javob\":[{\"yol\":\"" + padded + "\",\"ok\":true,\"xabar\":\"Success\"}," +
                "{\"yol\":\"" + missing + "\",\"ok\":false,\"xabar\":\"APK topilmadi: " + missing +
                "\"},{\"yol\":\"\",\"ok\":false,\"xabar\":\"APK yo'li kerak.\"}," + "{\"yol\":\"" +
                w.apk + "\",\"ok\":true,\"xabar\":\"Success\"}]}");
  EXPECT_EQ(w.adb.calls(), (Calls{install(w.apk), install(w.apk)}));
}

// The install fails with "Failure\n" and the push for the fall-back fails too, so the row's xabar
// is the install's error trimmed, with no hint added.
TEST(ApklarOrnat, AFailedRowCarriesTheFullFailureText) {
  World w;
  w.adb.scenario(scenario({Json{{"args", install(w.apk)}, {"exit", 1}, {"stderr", "Failure\n"}},
                           Json{{"args", push(w.apk)}, {"exit", 1}}}));
  const Json r = test::call("apklar_ornat", Json{{"serial", "S1"}, {"yollar", {w.apk}}});
  EXPECT_EQ(json::write_compact(r),
            "{\"javob\":[{\"yol\":\"" + w.apk + "\",\"ok\":false,\"xabar\":\"Failure\"}]}");
}

// A blank serial is refused before an empty path list is checked, and a missing serial is reported
// before yollar's wrong type. So serial is checked first, and only the first failing key is named
// in the form "invalid args `key` for command `cmd`: ...".
TEST(ApklarOrnat, RefusalsAndArgumentErrors) {
  World w;
  const struct {
    std::string command;
    Json args;
    std::string xato;
  } cases[] = {
      {"apklar_ornat", {{"serial", " \t"}, {"yollar", {w.apk}}}, "Qurilma tanlanmagan."},
      {"apklar_ornat", {{"serial", ""}, {"yollar", Json::array()}}, "Qurilma tanlanmagan."},
      {"apklar_ornat", {{"serial", "S1"}, {"yollar", Json::array()}}, "APK tanlanmagan."},
      {"apklar_ornat",
       {{"yollar", 3}},
       "invalid args `serial` for command `apklar_ornat`: command apklar_ornat missing required "
       "key serial"},
      {"apklar_ornat",
       {{"serial", "S1"}, {"yollar", w.apk}},
       "invalid args `yollar` for command `apklar_ornat`: invalid type: string \"" + w.apk +
           "\", expected a sequence"},
      {"apklar_ornat",
       {{"serial", "S1"}, {"yollar", {w.apk, 4}}},
       "invalid args `yollar` for command `apklar_ornat`: invalid type: integer `4`, expected a "
       "string"},
      {"apk_ornat",
       {{"serial", nullptr}, {"yol", w.apk}},
       "invalid args `serial` for command `apk_ornat`: invalid type: null, expected a string"},
      {"apk_ornat",
       {{"serial", "S1"}},
       "invalid args `yol` for command `apk_ornat`: command apk_ornat missing required key yol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(test::call(c.command, c.args), (Json{{"xato", c.xato}}));
  }
  // Every case stops before reaching the device, so the fake adb records no call.
  EXPECT_EQ(w.adb.calls(), Calls{});
}

}  // namespace
}  // namespace kelvor
