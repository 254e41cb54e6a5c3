/*
 * Drives the dialog commands two ways: through kelvor-dispatch with dialogs scripted by
 * environment variables, and directly against a Muloqotlar stub. run_scripted writes one answer
 * per line to a temporary file and points KELVOR_DIALOG_ANSWERS and KELVOR_DIALOG_LOG at that
 * folder. It then sends the requests and reads back three things: the responses, each dialog the
 * log recorded as JSON, and the unread tail of the answers file. The cases check how arguments
 * become a dialog description, how missing or mistyped answers fall back to a cancel, and that
 * refused arguments show no dialog and take no answer.
 */
#include "core/muloqot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support.h"

namespace kelvor {
namespace {

// What kelvor-dispatch's scripted dialogs answered and recorded.
struct Scripted {
  // One response object per request, in the order the requests were sent.
  std::vector<Json> answers;
  // One entry per dialog actually shown, parsed from the log's JSON lines.
  std::vector<Json> asked;
  // The bytes of the answers file after the offset stored in answers.taken; empty when every line
  // was consumed.
  std::string answers_left;
};

// Every call gets its own temporary folder, so answers, log and offset never carry over from one
// call to the next.
Scripted run_scripted(const std::vector<Json>& requests, const std::vector<std::string>& answers) {
  test::TempDir io;
  std::string lines;
  for (const auto& a : answers) lines += a + "\n";
  test::write(io / "answers", lines);
  // Both variables name files in the temporary folder while the guard lives; the dispatch below
  // reads answers from one file and writes each shown dialog to the other.
  test::EnvGuard env(
      {{"KELVOR_DIALOG_ANSWERS", io / "answers"}, {"KELVOR_DIALOG_LOG", io / "log"}});
  Scripted out;
  out.answers = test::dispatch(requests);
  std::istringstream log(test::read(io / "log"));
  // One JSON object per line, one line per dialog; a request refused before its dialog adds
  // nothing.
  for (std::string line; std::getline(log, line);) out.asked.push_back(Json::parse(line));
  const std::string all = test::read(io / "answers");
  // Never rewritten, so that a line a test appends while a dialog takes its
  // answer cannot be lost.
  EXPECT_EQ(all, lines);
  // answers.taken holds, as decimal text, how many bytes of the answers file were consumed, and is
  // absent when no answer was taken, hence the offset 0. For example, answers "true\n7\n" with
  // only the first line taken store 5 and leave "7\n".
  const std::string taken =
      std::filesystem::exists(io / "answers.taken") ? test::read(io / "answers.taken") : "0";
  out.answers_left = all.substr(std::stoul(taken));
  return out;
}

// Builds one dispatch request: the command name under buyruq, its arguments under args.
Json req(const std::string& command, const Json& args) {
  return Json{{"buyruq", command}, {"args", args}};
}

TEST(ScriptedDialogs, AnswerAndRecordEachDialog) {
  test::TempDir start;
  // The filter expected for the APK requests: the filter's name, one *.apk pattern per extension,
  // and the first extension as the default; the Dasturlar case below gives exe, bat, sh as *.exe,
  // *.bat, *.sh with default exe.
  const Json apk{{"nom", "APK"}, {"naqshlar", {"*.apk"}}, {"kengaytma", "apk"}};
  struct Case {
    Json request;
    std::vector<std::string> answers;
    Json expected;
    Json asked;
  };
  // Each case gives a request, the answer lines (none at all means the dialog finds no answer and
  // counts as cancelled), the response and the dialog description logged. A start folder is
  // trimmed and passed only when it exists, so a missing or blank one becomes null. A multiple
  // choice with any non-string item gives an empty list rather than the string items alone.
  const std::vector<Case> cases = {
      {req("fayl_tanla",
           {{"sarlavha", "APK tanlang"}, {"filtr", "APK"}, {"kengaytmalar", {"apk"}}}),
       {R"("/home/usta/ilova.apk")"},
       Json{{"javob", "/home/usta/ilova.apk"}},
       Json{{"tur", "fayl_tanla"}, {"sarlavha", "APK tanlang"}, {"filtr", apk}}},
      {req("fayl_tanla",
           {{"sarlavha", ""}, {"filtr", "Dasturlar"}, {"kengaytmalar", {"exe", "bat", "sh"}}}),
       {"null"},
       Json{{"javob", nullptr}},
       Json{{"tur", "fayl_tanla"},
            {"sarlavha", ""},
            {"filtr",
             {{"nom", "Dasturlar"},
              {"naqshlar", {"*.exe", "*.bat", "*.sh"}},
              {"kengaytma", "exe"}}}}},
      // No extensions: no filter at all, whatever the filter's name says.
      {req("fayl_tanla", {{"sarlavha", "t"}, {"filtr", "APK"}, {"kengaytmalar", Json::array()}}),
       {},
       Json{{"javob", nullptr}},
       Json{{"tur", "fayl_tanla"}, {"sarlavha", "t"}, {"filtr", nullptr}}},
      {req("fayllar_tanla", {{"sarlavha", "APKlar"}, {"filtr", "APK"}, {"kengaytmalar", {"apk"}}}),
       {R"(["/b/2.apk","/a/1.apk"])"},
       Json{{"javob", {"/b/2.apk", "/a/1.apk"}}},
       Json{{"tur", "fayllar_tanla"}, {"sarlavha", "APKlar"}, {"filtr", apk}}},
      // A cancelled multiple choice is [] and never null.
      {req("fayllar_tanla", {{"sarlavha", "APKlar"}, {"filtr", "APK"}, {"kengaytmalar", {"apk"}}}),
       {"null"},
       Json{{"javob", Json::array()}},
       Json{{"tur", "fayllar_tanla"}, {"sarlavha", "APKlar"}, {"filtr", apk}}},
      {req("fayllar_tanla", {{"sarlavha", "x"}, {"filtr", ""}, {"kengaytmalar", Json::array()}}),
       {},
       Json{{"javob", Json::array()}},
       Json{{"tur", "fayllar_tanla"}, {"sarlavha", "x"}, {"filtr", nullptr}}},
      {req("papka_tanla",
           {{"sarlavha", "Zaxira papkasi"}, {"boshlangich", "  " + start.path() + "\t"}}),
       {R"("/srv/zaxira")"},
       Json{{"javob", "/srv/zaxira"}},
       Json{{"tur", "papka_tanla"}, {"sarlavha", "Zaxira papkasi"}, {"boshlangich", start.path()}}},
      {req("papka_tanla", {{"sarlavha", "P"}, {"boshlangich", start / "yoq"}}),
       {"null"},
       Json{{"javob", nullptr}},
       Json{{"tur", "papka_tanla"}, {"sarlavha", "P"}, {"boshlangich", nullptr}}},
      {req("papka_tanla", {{"sarlavha", "P"}, {"boshlangich", " "}}),
       {},
       Json{{"javob", nullptr}},
       Json{{"tur", "papka_tanla"}, {"sarlavha", "P"}, {"boshlangich", nullptr}}},
      {req("tasdiqla", {{"sarlavha", "Diqqat"}, {"matn", "100% <b>%s</b>?"}}),
       {"true"},
       Json{{"javob", true}},
       Json{{"tur", "tasdiqla"}, {"sarlavha", "Diqqat"}, {"matn", "100% <b>%s</b>?"}}},
      {req("tasdiqla", {{"sarlavha", "D"}, {"matn", "m"}}),
       {"false"},
       Json{{"javob", false}},
       Json{{"tur", "tasdiqla"}, {"sarlavha", "D"}, {"matn", "m"}}},
      {req("tasdiqla", {{"sarlavha", "D"}, {"matn", "m"}}),
       {},
       Json{{"javob", false}},
       Json{{"tur", "tasdiqla"}, {"sarlavha", "D"}, {"matn", "m"}}},
      // An answer of the wrong type counts as a cancel.
      {req("tasdiqla", {{"sarlavha", "D"}, {"matn", "m"}}),
       {R"("ha")"},
       Json{{"javob", false}},
       Json{{"tur", "tasdiqla"}, {"sarlavha", "D"}, {"matn", "m"}}},
      {req("fayllar_tanla", {{"sarlavha", "x"}, {"filtr", "A"}, {"kengaytmalar", {"apk"}}}),
       {R"(["/a", 5])"},
       Json{{"javob", Json::array()}},
       Json{{"tur", "fayllar_tanla"},
            {"sarlavha", "x"},
            {"filtr", {{"nom", "A"}, {"naqshlar", {"*.apk"}}, {"kengaytma", "apk"}}}}},
  };
  // Every case runs through its own run_scripted call and must consume all of its answer lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const Scripted s = run_scripted({c.request}, c.answers);
    EXPECT_EQ(s.answers, (std::vector<Json>{c.expected}));
    EXPECT_EQ(s.asked, (std::vector<Json>{c.asked}));
    EXPECT_EQ(s.answers_left, "");
  }
}

TEST(ScriptedDialogs, AnswersAreTakenInOrderAndTheRestIsLeft) {
  const Json file = {{"sarlavha", "f"}, {"filtr", "APK"}, {"kengaytmalar", {"apk"}}};
  const Scripted s = run_scripted({req("tasdiqla", {{"sarlavha", "a"}, {"matn", "b"}}),
                                   req("fayl_tanla", file), req("fayl_tanla", file)},
                                  {"true", "", R"(7)", R"("/x.apk")", R"("/qolgan.apk")"});
  // The blank line is skipped, the misfit 7 is used up as a cancel.
  EXPECT_EQ(s.answers,
            (std::vector<Json>{{{"javob", true}}, {{"javob", nullptr}}, {{"javob", "/x.apk"}}}));
  // All three dialogs are logged, the one answered by the misfit 7 included.
  EXPECT_EQ(s.asked.size(), 3u);
  // Four of the five lines were consumed, so the offset lands at the start of the last line.
  EXPECT_EQ(s.answers_left, "\"/qolgan.apk\"\n");
}

TEST(ScriptedDialogs, ARefusedArgumentShowsNoDialog) {
  struct Case {
    Json request;
    std::string error;
  };
  // Each error names the argument and the command, then the decoder's message. The papka_tanla
  // case reports the missing sarlavha rather than the wrongly typed boshlangich, so sarlavha is
  // decoded first.
  const Case cases[] = {
      {req("fayl_tanla", {{"sarlavha", "s"}, {"filtr", "APK"}, {"kengaytmalar", "apk"}}),
       "invalid args `kengaytmalar` for command `fayl_tanla`: invalid type: string \"apk\", "
       "expected a sequence"},
      {req("fayllar_tanla", {{"sarlavha", "s"}, {"filtr", "APK"}, {"kengaytmalar", {"apk", 1}}}),
       "invalid args `kengaytmalar` for command `fayllar_tanla`: invalid type: integer `1`, "
       "expected a string"},
      {req("papka_tanla", {{"boshlangich", 3}}),
       "invalid args `sarlavha` for command `papka_tanla`: command papka_tanla missing required "
       "key sarlavha"},
      {req("tasdiqla", {{"sarlavha", "s"}, {"matn", nullptr}}),
       "invalid args `matn` for command `tasdiqla`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    // The single answer line is offered, but decoding fails before any dialog opens, so the line
    // stays unread and nothing is logged.
    const Scripted s = run_scripted({c.request}, {"true"});
    EXPECT_EQ(s.answers, (std::vector<Json>{Json{{"xato", c.error}}}));
    EXPECT_TRUE(s.asked.empty());
    EXPECT_EQ(s.answers_left, "true\n");
  }
}

// The paths a dialog gives are made text with U+FFFD for bytes that are not
// UTF-8 (a file name on Linux may hold any bytes).
class FixedDialogs : public Muloqotlar {
 public:
  std::optional<std::string> fayl_tanla(const FaylDialogi&) override { return "/a/\xFF.apk"; }
  std::vector<std::string> fayllar_tanla(const FaylDialogi&) override {
    return {"/a/ok.apk", "/a/\xC3.apk"};
  }
  std::optional<std::string> papka_tanla(const PapkaDialogi&) override { return "/\xE2\x80"; }
  bool tasdiqla(const std::string&, const std::string&) override { return true; }
};

TEST(DialogCommands, PathsAreTurnedIntoText) {
  FixedDialogs d;
  // Blank title and filter and no extensions; only the conversion of the returned paths is under
  // test here.
  EXPECT_EQ((fayl_tanla(d, "", "", {})), "/a/\uFFFD.apk");
  EXPECT_EQ((fayllar_tanla(d, "", "", {})),
            (std::vector<std::string>{"/a/ok.apk", "/a/\uFFFD.apk"}));
  // The two trailing bytes that end the path become a single U+FFFD, not one per byte.
  EXPECT_EQ(papka_tanla(d, "", ""), "/\uFFFD");
}

}  // namespace
}  // namespace kelvor
