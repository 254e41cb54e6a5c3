// The device commands: the readers of what adb prints, over outputs written by
// hand in adb's format and real captures of Debian's adb (which is which:
// tests/fixtures/adb/README.md), and the whole road through kelvor-dispatch
// against the fake adb.
#include "core/qurilma.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/text.h"
#include "support.h"

namespace kelvor {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// One dispatcher answer line, as the page would receive it.
std::string answer(const std::string& command, const std::optional<Json>& args = std::nullopt) {
  // test::call runs the command through the dispatcher. The answer is written compactly so tests
  // can compare it with literal JSON text.
  return json::write_compact(test::call(command, args));
}

// These two build the shapes an answer line can take, a "xato" object holding a text and a "javob"
// object holding a value, in the same compact form that answer produces.
std::string xato(std::string_view text) { return json::write_compact(Json{{"xato", text}}); }
std::string javob(const Json& value) { return json::write_compact(Json{{"javob", value}}); }

// Scenarios for the fake adb under its "default" key: ok gives only standard output, while fails
// adds standard error and exit code 1.
Json ok(std::string out) { return Json{{"default", {{"stdout", std::move(out)}}}}; }
Json fails(std::string err, std::string out = "") {
  return Json{{"default", {{"stdout", std::move(out)}, {"stderr", std::move(err)}, {"exit", 1}}}};
}

// Writes the parsed devices through Qurilma's Json conversion, so cases compare against rows keyed
// serial, holat and tavsif.
std::string rows(const std::vector<Qurilma>& list) { return json::write_compact(Json(list)); }

// One row object without brackets, shared by the usb, crlf and no-final-lf fixtures, which differ
// only in line endings.
const std::string kGalaxyRow =
    R"({"serial":"R58M123ABC","holat":"device","tavsif":"usb:1-1 product:beyond1ltexx )"
    R"(model:SM_G973F device:beyond1 transport_id:1"})";

// Each byte that is not UTF-8 reads as U+FFFD.
const std::string kInvalidBytesRow =
    "[{\"serial\":\"HU\uFFFD(01\",\"holat\":\"device\","
    "\"tavsif\":\"product:car\uFFFD model:X device:hu transport_id:4\"}]";

// The row expected from the real capture of a device reached over TCP, whose serial is an address
// and port. Both parsing tests share it.
const std::string kRealTcpRow =
    R"([{"serial":"127.0.0.1:41009","holat":"device","tavsif":"product:song model:HeadUnit )"
    R"(device:ac8257 transport_id:1"}])";

// Each fixture holds what "adb devices -l" printed, and qurilmalar_oqi's rows must match exactly.
// Empty and heading-only output give no rows, and CRLF or a missing final newline change nothing.
// A lone word gets holat "?" and an empty tavsif. Only the second word is the state, and duplicate
// serials are kept in their order.
TEST(QurilmalarOqi, ReadsTheListAdbPrints) {
  const struct {
    std::string fixture;
    std::string rows;
  } cases[] = {
      {"empty", "[]"},
      {"heading-only", "[]"},
      {"usb", "[" + kGalaxyRow + "]"},
      {"crlf", "[" + kGalaxyRow + "]"},
      {"no-final-lf", "[" + kGalaxyRow + "]"},
      {"spaces-tabs", R"([{"serial":"emulator-5554","holat":"device",)"
                      R"("tavsif":"product:sdk_gphone64 model:x device:emu64a transport_id:3"}])"},
      {"one-word", R"([{"serial":"HU0001","holat":"?","tavsif":""}])"},
      {"offline", R"([{"serial":"192.168.1.20:5555","holat":"offline","tavsif":""}])"},
      // A state of several words.
      {"no-permissions",
       R"([{"serial":"0123456789ABCDEF","holat":"no","tavsif":"permissions (user in plugdev )"
       R"(group); see [http://developer.android.com/tools/device.html] usb:3-2 transport_id:7"}])"},
      // Notices inside standard output come before the heading, so it is read
      // as a row.
      {"daemon-start",
       R"([{"serial":"List","holat":"of","tavsif":"devices attached"},)"
       R"({"serial":"HU0001","holat":"unauthorized","tavsif":"usb:1-1 transport_id:2"}])"},
      // The first line is dropped even when it is a device.
      {"no-heading", R"([{"serial":"HU0002","holat":"device","tavsif":""}])"},
      {"duplicates",
       R"([{"serial":"B","holat":"device","tavsif":"x"},{"serial":"A","holat":"device",)"
       R"("tavsif":""},{"serial":"B","holat":"device","tavsif":"y"}])"},
      {"unicode-space", R"([{"serial":"HU","holat":"device","tavsif":"model:A B"}])"},
      // Letters that are not white space stay inside words.
      {"unicode-letters", R"([{"serial":"пуск)"
                          "\u200b"
                          R"(A","holat":"device","tavsif":"модель:Ж"}])"},
      {"invalid-bytes", kInvalidBytesRow},
      // Real captures: a device reached over TCP, and the list of a server
      // that this run started (its notices went to standard error).
      {"real-tcp", kRealTcpRow},
      {"real-daemon-start", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Decoding happens here, before parsing, so invalid bytes reach the parser already replaced.
    const std::string out =
        text::decode_lossy(test::fixture("adb/devices-l-" + c.fixture + ".txt"));
    EXPECT_EQ(rows(qurilmalar_oqi(out)), c.rows);
  }
}

// Runs the qurilmalar command end to end, with the fake adb printing a fixture file. Only standard
// output is parsed, so notices on standard error add no rows, and adb is called exactly once with
// devices -l.
TEST(Qurilmalar, GivesTheRowsOfWhatAdbPrints) {
  const struct {
    std::string fixture;
    std::string err;  // what adb wrote on standard error
    std::string list;
  } cases[] = {
      {"crlf", "", "[" + kGalaxyRow + "]"},
      {"invalid-bytes", "", kInvalidBytesRow},
      {"real-tcp", "", kRealTcpRow},
      // The server's notices on standard error are not rows.
      {"real-daemon-start", test::fixture("adb/devices-l-real-daemon-start.stderr.txt"), "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    test::Sandbox box;
    test::FakeTool adb(
        box.bin(), "adb",
        Json{{"default",
              {{"stdout_file", test::fixture_path("adb/devices-l-" + c.fixture + ".txt")},
               {"stderr", c.err}}}});
    EXPECT_EQ(answer("qurilmalar"), R"({"javob":)" + c.list + "}");
    EXPECT_EQ(adb.calls(), (Calls{{"devices", "-l"}}));
  }
}

// When adb exits with a failure, the answer is its trimmed standard error under "xato". The
// request's args, here an array, are not looked at for this command.
TEST(Qurilmalar, PassesTheRunnersFailureOnAndIgnoresItsBody) {
  test::Sandbox box;
  test::FakeTool adb(box.bin(), "adb", fails("error: protocol fault (couldn't read status)\n"));
  EXPECT_EQ(answer("qurilmalar", Json::array({1, 2})),
            xato("error: protocol fault (couldn't read status)"));
  EXPECT_EQ(adb.calls(), (Calls{{"devices", "-l"}}));
}

// One end-to-end case for a command with text arguments. It holds the args sent, the fake adb's
// scenario, the exact answer line, and every adb call expected in order. The call list is empty
// when the command must refuse before starting adb.
struct TextCase {
  std::string name;
  Json args;
  Json scenario;
  std::string answer;
  Calls calls;
};

// Each case gets its own sandbox and fake adb, so calls recorded by one case never leak into the
// next.
void run_text_cases(const std::string& command, const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(command + ": " + c.name);
    test::Sandbox box;
    test::FakeTool adb(box.bin(), "adb", c.scenario);
    EXPECT_EQ(answer(command, c.args), c.answer);
    EXPECT_EQ(adb.calls(), c.calls);
  }
}

// Address and code are trimmed of Unicode white space too, such as a no-break space or a tab, and
// the code's length is not checked. An exit with success whose output says "Failed" or is blank is
// still an error. When adb fails with a blank standard error, its standard output becomes the
// error text.
TEST(Juftlash, PairsWithTheTrimmedAddressAndCode) {
  // The one refusal text for a blank address, a blank code or both; these cases expect no adb
  // call.
  const std::string kRefused = xato("Juftlash manzili va 6 xonali kod kerak.");
  run_text_cases(
      "juftlash",
      {
          {"paired",
           {{"manzil", " 192.168.1.5:37099\t"}, {"kod", "\u00a0123456 "}},
           ok("Successfully paired to 192.168.1.5:37099 [guid=adb-R58M-AbCdEf]\r\n"),
           javob("Successfully paired to 192.168.1.5:37099 [guid=adb-R58M-AbCdEf]"),
           {{"pair", "192.168.1.5:37099", "123456"}}},
          // adb of platform-tools 30 to 34.0.4 ends these with success.
          {"a failed pairing is a failure",
           {{"manzil", "192.168.1.5:37099"}, {"kod", "000000"}},
           ok("Failed: Wrong password or connection was dropped.\n"),
           xato("Failed: Wrong password or connection was dropped."),
           {{"pair", "192.168.1.5:37099", "000000"}}},
          {"no words of success",
           {{"manzil", "host"}, {"kod", "123456"}},
           ok(" \n"),
           xato("adb noma'lum xato qaytardi"),
           {{"pair", "host", "123456"}}},
          {"the code is not checked",
           {{"manzil", "host"}, {"kod", "12"}},
           ok("Successfully paired to host [guid=adb-X]\n"),
           javob("Successfully paired to host [guid=adb-X]"),
           {{"pair", "host", "12"}}},
          {"blank code", {{"manzil", "192.168.1.5:37099"}, {"kod", "  "}}, ok("x"), kRefused, {}},
          {"blank address", {{"manzil", "\u3000\n"}, {"kod", "123456"}}, ok("x"), kRefused, {}},
          {"empty both", {{"manzil", ""}, {"kod", ""}}, ok("x"), kRefused, {}},
          {"adb fails",
           {{"manzil", "1.2.3.4:5"}, {"kod", "123456"}},
           fails("  \n", "error: protocol fault\n"),
           xato("error: protocol fault"),
           {{"pair", "1.2.3.4:5", "123456"}}},
      });
}

// After a successful run, "connected to" in the output makes an answer. "failed" or "cannot
// connect" in any letter case makes an error with kHint appended, and other text makes an error
// without it. A failing adb run passes its own text on without the hint, and a blank address is
// refused before adb.
TEST(Ulanish, TurnsAReportedFailureIntoAnErrorWithTheHint) {
  const std::string kHint =
      "\n\nEhtimoliy sabab: bu ULANISH porti emas, JUFTLASH porti bo'lishi mumkin, yoki qurilma "
      "hali juftlanmagan (Android 11+ da juftlash shart).";
  // Shared expectations for every case that sends the plain address.
  const Calls kConnect{{"connect", "10.0.0.2:5555"}};
  const Json kAddr{{"manzil", "10.0.0.2:5555"}};
  run_text_cases(
      "ulanish",
      {
          {"connected",
           {{"manzil", "  10.0.0.2:5555 \t"}},
           ok("connected to 10.0.0.2:5555\r\n"),
           javob("connected to 10.0.0.2:5555"),
           kConnect},
          {"already connected", kAddr, ok("already connected to 10.0.0.2:5555\n"),
           javob("already connected to 10.0.0.2:5555"), kConnect},
          {"failed, lower case", kAddr,
           ok("\nfailed to connect to '10.0.0.2:5555': Connection refused\r\n"),
           xato("failed to connect to '10.0.0.2:5555': Connection refused" + kHint), kConnect},
          {"failed, any letter case, anywhere", kAddr, ok("adb: FaILeD\n"),
           xato("adb: FaILeD" + kHint), kConnect},
          {"cannot connect", kAddr, ok("Cannot Connect to 10.0.0.2:5555: No route to host (113)\n"),
           xato("Cannot Connect to 10.0.0.2:5555: No route to host (113)" + kHint), kConnect},
          // adb ends every connect with success; only "connected to" is one.
          {"neither phrase: a failure without the hint", kAddr, ok("cannot  connect; fail ed\n"),
           xato("cannot  connect; fail ed"), kConnect},
          {"bad port number",
           {{"manzil", "127.0.0.1:abc"}},
           ok("bad port number 'abc' in '127.0.0.1:abc'\n"),
           xato("bad port number 'abc' in '127.0.0.1:abc'"),
           {{"connect", "127.0.0.1:abc"}}},
          {"an older adb's refusal", kAddr,
           ok("unable to connect to 10.0.0.2:5555: Connection refused\n"),
           xato("unable to connect to 10.0.0.2:5555: Connection refused"), kConnect},
          {"nothing said", kAddr, ok(""), xato("adb noma'lum xato qaytardi"), kConnect},
          {"blank address",
           {{"manzil", " \t"}},
           ok("connected"),
           xato("Ulanish manzili kerak (IP:port)."),
           {}},
          {"adb fails: its text without the hint", kAddr,
           fails("failed to connect to 10.0.0.2:5555\n"),
           xato("failed to connect to 10.0.0.2:5555"), kConnect},
      });
}

// uzish trims the serial but, unlike the other commands, does not refuse a blank one. It passes an
// empty argument to disconnect and returns whatever adb prints.
TEST(Uzish, DisconnectsTheTrimmedSerialWithoutABlankTest) {
  run_text_cases("uzish", {
                              {"disconnected",
                               {{"serial", " 10.0.0.2:5555\r\n"}},
                               ok("disconnected 10.0.0.2:5555\n"),
                               javob("disconnected 10.0.0.2:5555"),
                               {{"disconnect", "10.0.0.2:5555"}}},
                              {"blank serial is passed as an empty argument",
                               {{"serial", "   "}},
                               ok("disconnected everything\n"),
                               javob("disconnected everything"),
                               {{"disconnect", ""}}},
                              {"adb fails",
                               {{"serial", "x:5555"}},
                               fails("error: no such device 'x:5555'\n"),
                               xato("error: no such device 'x:5555'"),
                               {{"disconnect", "x:5555"}}},
                          });
}

// Arguments are checked for presence and type before adb is touched, and keys are checked in
// order, so juftlash reports manzil before kod. Absent args and an array are both read as a
// missing key. A wrong type names the value found, such as integer `5` or null.
TEST(DeviceCommands, RefuseBadArgumentsBeforeRunningAdb) {
  const struct {
    std::string command;
    std::optional<Json> args;
    std::string error;
  } cases[] = {
      {"juftlash", Json::object(),
       "invalid args `manzil` for command `juftlash`: command juftlash missing required key "
       "manzil"},
      {"juftlash", Json{{"manzil", "1.2.3.4:5"}},
       "invalid args `kod` for command `juftlash`: command juftlash missing required key kod"},
      {"juftlash", Json{{"manzil", 5}, {"kod", "1"}},
       "invalid args `manzil` for command `juftlash`: invalid type: integer `5`, expected a "
       "string"},
      {"ulanish", std::nullopt,
       "invalid args `manzil` for command `ulanish`: command ulanish missing required key manzil"},
      {"uzish", Json{{"serial", nullptr}},
       "invalid args `serial` for command `uzish`: invalid type: null, expected a string"},
      {"malumot", Json::array({"R58"}),
       "invalid args `serial` for command `malumot`: command malumot missing required key serial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    test::Sandbox box;
    // ok("x") would let any call succeed, so an empty call list shows the refusal came before adb
    // ran.
    test::FakeTool adb(box.bin(), "adb", ok("x"));
    EXPECT_EQ(answer(c.command, c.args), xato(c.error));
    EXPECT_EQ(adb.calls(), Calls{});
  }
}

// A device that answers every read of the information command.
struct Device {
  // Each field is the raw output of one read, trailing newline included. The defaults describe a
  // device with two system packages, one third-party package, a build id holding a date, and no
  // hidden packages, because the -u list equals the plain one and nothing is disabled.
  std::string build_id = "ABC1.200830.002\n";
  std::string locale = "en-US\n";
  std::string tizim = "package:com.android.settings\npackage:com.android.phone\n";
  std::string uchinchi = "package:com.car.radio\n";
  // The hidden set's three lists: every package with those removed for the
  // user, the installed ones, the disabled ones.
  std::string hammasi = "package:/system/app/S.apk=com.android.settings\n";
  std::string ornatilgan = "package:/system/app/S.apk=com.android.settings\n";
  std::string ochirilgan = "";
  std::string model = "HU-9000\n";
  std::string android = "10\n";

  // Turns the fields into fake-adb rules, each matching one exact argument list after -s and the
  // serial, so the same device can be served under any serial. The empty "shell true" rule is the
  // reachability check.
  Json rules(const std::string& serial) const {
    auto r = [&](std::vector<std::string> tail, const std::string& out) {
      tail.insert(tail.begin(), {"-s", serial});
      return test::rule(std::move(tail), out);
    };
    return {r({"shell", "true"}, ""),
            r({"shell", "getprop", "ro.build.display.id"}, build_id),
            r({"shell", "getprop", "persist.sys.locale"}, locale),
            r({"shell", "pm", "list", "packages", "-s"}, tizim),
            r({"shell", "pm", "list", "packages", "-3"}, uchinchi),
            r({"shell", "pm", "list", "packages", "-f", "-u"}, hammasi),
            r({"shell", "pm", "list", "packages", "-f"}, ornatilgan),
            r({"shell", "pm", "list", "packages", "-f", "-d"}, ochirilgan),
            r({"shell", "getprop", "ro.product.model"}, model),
            r({"shell", "getprop", "ro.build.version.release"}, android)};
  }
};

// The information's reads; a hidden set whose first list fails is read no
// further.
Calls reads(const std::string& serial, bool hidden_lists = true) {
  // The expected order of adb calls for one malumot: the reachability check, build id, locale, the
  // two package counts, the hidden set's lists, then model and Android version. That is ten calls
  // with the hidden lists and eight without.
  Calls calls = {{"shell", "true"},
                 {"shell", "getprop", "ro.build.display.id"},
                 {"shell", "getprop", "persist.sys.locale"},
                 {"shell", "pm", "list", "packages", "-s"},
                 {"shell", "pm", "list", "packages", "-3"},
                 {"shell", "pm", "list", "packages", "-f", "-u"}};
  if (hidden_lists) {
    calls.push_back({"shell", "pm", "list", "packages", "-f"});
    calls.push_back({"shell", "pm", "list", "packages", "-f", "-d"});
  }
  calls.push_back({"shell", "getprop", "ro.product.model"});
  calls.push_back({"shell", "getprop", "ro.build.version.release"});
  // The serial goes in last so one list serves any serial, including the empty one malumot_each
  // uses only to count.
  for (auto& c : calls) c.insert(c.begin(), {"-s", serial});
  return calls;
}

// The fallback for a call that matches no rule is a failed run, so an unexpected read ends as a
// failure rather than a made-up value.
const Json kUnexpected = {{"exit", 1}, {"stderr", "unexpected call\n"}};

// The answers of one device each, all through one kelvor-dispatch; device i
// has the serial "d<i>".
std::vector<Json> malumot_each(const std::vector<Device>& devices) {
  test::Sandbox box;
  Json rules = Json::array();
  std::vector<Json> requests;
  for (size_t i = 0; i < devices.size(); ++i) {
    // Appended rather than "d" + number: GCC 12's -Wrestrict takes that sum,
    // inlined at -O2, for an overlapping copy.
    std::string serial = "d";
    serial += std::to_string(i);
    // All devices' rules go into one list, and distinct serials keep one device's rules from
    // matching another's calls.
    for (auto& r : devices[i].rules(serial)) rules.push_back(std::move(r));
    // Every request goes through the same test::dispatch run, and the answer lines are read back
    // in request order.
    requests.push_back({{"buyruq", "malumot"}, {"args", {{"serial", serial}}}});
  }
  test::FakeTool adb(box.bin(), "adb", Json{{"rules", rules}, {"default", kUnexpected}});
  std::vector<Json> out;
  for (auto& line : test::dispatch(requests)) out.push_back(line["javob"]);
  // Resizing to the device count keeps answers[i] indexable for callers even if fewer lines came
  // back. The added entries are default-constructed Json that then fail the comparisons.
  out.resize(devices.size());
  // Every device must make the ten reads that reads() lists, checked here only as a total count.
  EXPECT_EQ(adb.calls().size(), reads("").size() * devices.size());
  return out;
}

// The model loses its padding and CRLF, and CRLF package lines still count as three. The date
// comes from the build id. The serial "R58 " with its trailing space reaches adb unchanged, unlike
// uzish's trimmed serial.
TEST(Malumot, ReadsTheDeviceInItsTenRuns) {
  test::Sandbox box;
  Device d;
  d.model = " \tHU-9000 Pro\r\n";
  d.tizim = "package:a\r\npackage:b\r\npackage:c\r\n";
  test::FakeTool adb(box.bin(), "adb", Json{{"rules", d.rules("R58 ")}, {"default", kUnexpected}});
  EXPECT_EQ(answer("malumot", Json{{"serial", "R58 "}}),
            R"({"javob":{"model":"HU-9000 Pro","android":"10","build_id":"ABC1.200830.002",)"
            R"("build_sana":"2020-08-30","locale":"en-US","tizim_paket":3,"uchinchi_paket":1,)"
            R"("yashirin_paket":0,"ogohlantirish":[]}})");
  EXPECT_EQ(adb.calls(), reads("R58 "));
}

// getprop_oqi trims the output, Unicode white space included, and gives the placeholder "—" when
// nothing is left.
TEST(GetpropOqi, TheTrimmedValueOrAPlaceholder) {
  const std::pair<std::string, std::string> cases[] = {
      {"lf", "ABC1.200830.002"},  {"padded-crlf", "HU-9000 Pro"}, {"unset", "—"}, {"empty", "—"},
      {"unicode-space", "zh-CN"},
  };
  for (const auto& [fixture, value] : cases) {
    SCOPED_TRACE(fixture);
    EXPECT_EQ(getprop_oqi(test::fixture("adb/getprop-" + fixture + ".txt")), value);
  }
}

// build_sanasi scans the dot-separated parts in order for six ASCII digits YYMMDD, with month 01
// to 12 and day 01 to 31, and reads the year as 20YY. For example "ABC1.200830.002" yields
// "200830", which is "2020-08-30". Parts split by spaces, signs, other lengths and full-width
// digits give "—".
TEST(BuildSanasi, FindsTheDateInTheBuildId) {
  const struct {
    std::string out;  // as getprop prints the build id
    std::string id;
    std::string sana;
  } cases[] = {
      {"ABC1.200830.002", "ABC1.200830.002", "2020-08-30"},
      {"QP1A.191005.007\r\n", "QP1A.191005.007", "2019-10-05"},
      {"A.991332.200101", "A.991332.200101", "2020-01-01"},  // month 13, then the next part
      {"X.230231", "X.230231", "2023-02-31"},                // day only tested to 31
      {"..200830.", "..200830.", "2020-08-30"},
      {"201231", "201231", "2020-12-31"},
      {"201331", "201331", "—"},
      {"V12.5.3.0.20083", "V12.5.3.0.20083", "—"},
      {"X.2008300", "X.2008300", "—"},
      {"X.20a830", "X.20a830", "—"},
      {"X.200030", "X.200030", "—"},  // month 00
      {"X.200800", "X.200800", "—"},  // day 00
      {"X.200832", "X.200832", "—"},
      {"X.+20830", "X.+20830", "—"},
      {"X.-20830", "X.-20830", "—"},
      {"X.２００８３０", "X.２００８３０", "—"},
      {"a 200830 b", "a 200830 b", "—"},
      {"\n", "—", "—"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // The id passes through getprop_oqi first, so the date is sought in the trimmed value, and a
    // blank output reaches build_sanasi as the placeholder.
    const std::string id = getprop_oqi(c.out);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(build_sanasi(id), c.sana);
  }
}

// Only the build id differs from the Device defaults, so a missing date gives exactly the kNoDate
// warning and a found date gives an empty list.
TEST(Malumot, WarnsWhenTheBuildIdHoldsNoDate) {
  const std::string kNoDate = "Build ID dan sana ochilmadi — format standart emas.";
  const struct {
    std::string build_id;
    std::string id;
    std::string sana;
  } cases[] = {
      {"QP1A.191005.007\r\n", "QP1A.191005.007", "2019-10-05"},
      {"201331", "201331", "—"},
      {"X.２００８３０", "X.２００８３０", "—"},
  };
  std::vector<Device> devices;
  for (const auto& c : cases) devices.push_back({.build_id = c.build_id});
  const auto answers = malumot_each(devices);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const Json& r = answers[i];
    SCOPED_TRACE(c.build_id);
    EXPECT_EQ(r["build_id"], c.id);
    EXPECT_EQ(r["build_sana"], c.sana);
    EXPECT_EQ(r["ogohlantirish"], c.sana == "—" ? Json{kNoDate} : Json::array());
  }
}

// Warnings come in a fixed order: hidden packages, then a Chinese locale, then a missing date.
// "zh", "zh-CN" and "zh-TW" raise the locale warning, while "ZH-CN" and "z" do not. The locale
// answer is trimmed, with "—" for an unset value.
TEST(Malumot, WarnsInTheOrderOfItsRules) {
  const std::string kHidden3 =
      "3 ta paket yashirilgan/o'chirilgan — mashinaga AVVAL KIMDIR TEKKAN bo'lishi mumkin. "
      "Mijozdan so'rang va yozuvga yozing.";
  const std::string kChinese = "Til xitoycha (zh) — lokalizatsiya talab qilinishi mumkin.";
  const std::string kNoDate = "Build ID dan sana ochilmadi — format standart emas.";
  const std::string kHidden1 =
      "1 ta paket yashirilgan/o'chirilgan — mashinaga AVVAL KIMDIR TEKKAN bo'lishi mumkin. "
      "Mijozdan so'rang va yozuvga yozing.";
  // The hidden set: removed for the user (-u but not the plain list) and
  // disabled (-d), each counted once.
  struct Hidden {
    std::string hammasi, ornatilgan, ochirilgan;
  };
  const std::string rs = "package:/system/app/S.apk=com.android.settings\n";
  const std::string ra = "package:/system/app/A.apk=a\n", rb = "package:/system/app/B.apk=b\n",
                    rc = "package:/system/app/C.apk=c\n";
  // With identical lists and nothing disabled, none counts zero. In "two removed, one disabled", a
  // and b are in the -u list but not the plain one and c is disabled, so the count is 2 + 1 = 3.
  const Hidden none{rs, rs, ""};
  const struct {
    std::string name;
    std::string locale;
    Hidden yashirin;
    std::string build_id;
    Json locale_answer;
    Json warnings;
  } cases[] = {
      {"none", "en-US", none, "ABC1.200830.002", "en-US", Json::array()},
      {"zh-CN", " zh-CN\n", none, "ABC1.200830.002", "zh-CN", {kChinese}},
      {"zh", "zh", none, "ABC1.200830.002", "zh", {kChinese}},
      {"ZH-CN", "ZH-CN", none, "ABC1.200830.002", "ZH-CN", Json::array()},
      {"z", "z", none, "ABC1.200830.002", "z", Json::array()},
      {"unset locale", "\n", none, "ABC1.200830.002", "—", Json::array()},
      {"one disabled", "en-US", {rs + ra, rs + ra, ra}, "ABC1.200830.002", "en-US", {kHidden1}},
      {"one removed for the user",
       "en-US",
       {rs + ra, rs, ""},
       "ABC1.200830.002",
       "en-US",
       {kHidden1}},
      {"two removed, one disabled",
       "en-US",
       {rs + ra + rb + rc, rs + rc, rc},
       "ABC1.200830.002",
       "en-US",
       {kHidden3}},
      {"all three",
       "zh-TW",
       {rs + ra + rb + rc, rs + ra + rb + rc, ra + rb + rc},
       "HU_V2_CN",
       "zh-TW",
       {kHidden3, kChinese, kNoDate}},
  };
  std::vector<Device> devices;
  for (const auto& c : cases) {
    // Designated initializers leave every other field at the Device defaults, so model, Android
    // version and package counts stay fixed across cases.
    devices.push_back({.build_id = c.build_id,
                       .locale = c.locale,
                       .hammasi = c.yashirin.hammasi,
                       .ornatilgan = c.yashirin.ornatilgan,
                       .ochirilgan = c.yashirin.ochirilgan});
  }
  const auto answers = malumot_each(devices);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const Json& r = answers[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r["locale"], c.locale_answer);
    EXPECT_EQ(r["ogohlantirish"], c.warnings);
  }
}

// Lines are trimmed and counted when they begin with the lower-case word package; a line holding
// just the word counts, and another letter case does not.
TEST(PaketQatorlariSani, CountsTrimmedLinesThatStartWithThePackageWord) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"empty", 0},           {"one-no-lf", 1},   {"two", 2},
      {"padded-crlf", 2},     {"other-case", 0},  {"bare-word", 1},
      {"no-package-word", 0}, {"error-first", 1},
  };
  for (const auto& [fixture, count] : cases) {
    SCOPED_TRACE(fixture);
    EXPECT_EQ(paket_qatorlari_sani(test::fixture("adb/pm-list-" + fixture + ".txt")), count);
  }
}

// Once the reachability check succeeds, each failed read gives "—" for a text and 0 for a count.
// No date warning appears although the date is "—". The failed -u list ends the hidden set early,
// so eight calls are made instead of ten.
TEST(Malumot, ALaterReadThatFailsGivesAPlaceholder) {
  test::Sandbox box;
  // Only the reachability run succeeds; every later read ends with a failure.
  test::FakeTool adb(
      box.bin(), "adb",
      Json{{"rules", {test::rule({"-s", "R58", "shell", "true"}, "")}},
           {"default", {{"exit", 1}, {"stderr", "error: device 'R58' not found\n"}}}});
  EXPECT_EQ(answer("malumot", Json{{"serial", "R58"}}),
            R"({"javob":{"model":"—","android":"—","build_id":"—","build_sana":"—",)"
            R"("locale":"—","tizim_paket":0,"uchinchi_paket":0,"yashirin_paket":0,)"
            R"("ogohlantirish":[]}})");
  EXPECT_EQ(adb.calls(), reads("R58", false));
}

// malumot fails only when the reachability check fails or the serial is blank after trimming, and
// both errors carry the same leading sentence. A silent adb failure falls back to the generic
// text, and a blank serial is refused before any adb call.
TEST(Malumot, FailsOnlyWhenTheDeviceCannotBeReached) {
  const struct {
    std::string name;
    std::string serial;
    Json scenario;
    std::string error;
    Calls calls;
  } cases[] = {
      {"unreachable",
       "R58",
       fails("error: device 'R58' not found\n"),
       "Qurilmaga ulanib bo'lmadi: error: device 'R58' not found",
       {{"-s", "R58", "shell", "true"}}},
      {"adb fails silently",
       "R58",
       fails(" \n"),
       "Qurilmaga ulanib bo'lmadi: adb noma'lum xato qaytardi",
       {{"-s", "R58", "shell", "true"}}},
      {"blank serial", " \t ", ok(""), "Qurilmaga ulanib bo'lmadi: Qurilma tanlanmagan.", {}},
      {"empty serial", "", ok(""), "Qurilmaga ulanib bo'lmadi: Qurilma tanlanmagan.", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Sandbox box;
    test::FakeTool adb(box.bin(), "adb", c.scenario);
    EXPECT_EQ(answer("malumot", Json{{"serial", c.serial}}), xato(c.error));
    EXPECT_EQ(adb.calls(), c.calls);
  }
}

}  // namespace
}  // namespace kelvor
