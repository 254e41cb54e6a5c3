// The bridge's decisions, without a window: whose messages it takes, what
// reaches the dispatcher and how answers are wrapped.
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>

#include "../unit/support.h"

namespace kelvor::shell {
namespace {

TEST(Bridge, OurOriginIsOneSchemeAndHost) {
  for (const char* own :
       {"kelvor://app", "kelvor://app/", "kelvor://app/index.html", "kelvor://app/a/b?c#d"}) {
    EXPECT_TRUE(ozimizniki(own)) << own;
  }
  for (const char* other :
       {"", "kelvor://", "kelvor://apps/", "kelvor://app.evil/", "kelvor://app:80/",
        "kelvor://app@evil/", "KELVOR://app/", "http://app/", "file:///kelvor://app/",
        "about:blank", "data:text/html,kelvor://app/"}) {
    EXPECT_FALSE(ozimizniki(other)) << other;
  }
}

TEST(Bridge, EachLaunchHasItsOwnKeyInTheScript) {
  const std::string a = *yangi_kalit(), b = *yangi_kalit();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  const std::string script = kopriq_skripti(a);
  EXPECT_NE(script.find("\"" + a + "\""), std::string::npos);
  EXPECT_EQ(script.find("@KALIT@"), std::string::npos);
}

// A random source that plays a script of results, one per call.
std::vector<ssize_t> g_script;
ssize_t scripted_source(void* buffer, size_t length, unsigned) {
  const ssize_t n = g_script.front();
  g_script.erase(g_script.begin());
  if (n < 0) {
    errno = static_cast<int>(-n);
    return -1;
  }
  std::memset(buffer, 0xAB, std::min(length, static_cast<size_t>(n)));
  return std::min(static_cast<ssize_t>(length), n);
}

TEST(Bridge, TheKeyTakesShortReadsAndInterruptionsButNotAFailingSource) {
  struct Case {
    std::vector<ssize_t> script;
    std::optional<std::string> error;  // none: the key of 16 bytes 0xAB
  };
  const Case cases[] = {
      {{16}, std::nullopt},
      {{3, -EINTR, 5, 8}, std::nullopt},
      {{-ENOSYS}, "Function not implemented (os error 38)"},
      {{4, -EIO}, "Input/output error (os error 5)"},
      {{0}, "Input/output error (os error 5)"},
  };
  std::string ab;
  for (int i = 0; i < 16; ++i) ab += "ab";
  for (const auto& c : cases) {
    g_script = c.script;
    const auto key = yangi_kalit(scripted_source);
    if (c.error) {
      EXPECT_EQ(key, std::unexpected(*c.error));
    } else {
      EXPECT_EQ(key, ab);
    }
    EXPECT_TRUE(g_script.empty()) << "the source was not asked as often as it should be";
  }
}

TEST(Bridge, TakesOnlyMessagesOfOurPageWithTheKey) {
  test::Sandbox box;
  test::NoDialogs dialogs;
  const std::string kalit(32, 'a');
  const std::string page = "kelvor://app/index.html";
  const std::string folder = box.dir().path();
  const Json save{{"papka", folder}, {"fayl", "a.md"}, {"matn", "x"}};
  // A message of our script: the key, an id and the call's body.
  const auto ours = [&](const std::string& body) { return kalit + "\n7-9:3\n" + body; };
  const std::string save_call = Json{{"buyruq", "matnni_saqla"}, {"args", save}}.dump();
  const std::string refused = "refused: the call did not come from the kelvor page";
  const std::string unreadable = "refused: the call's arguments cannot be read as JSON";
  // What the page gets: the answer line, or the refusal and the promise it
  // rejects (none: nothing is settled).
  struct Refusal {
    std::optional<std::string> id;
    std::string matn;
  };
  struct Case {
    std::string uri;
    std::string message;
    std::variant<std::string, Refusal> outcome;
  };
  const Refusal none{std::nullopt, refused}, ours_unread{"7-9:3", unreadable},
      no_command{"7-9:3", "refused: the call names no command"},
      bad_bytes{"7-9:3", "refused: the call's bytes are not a list of numbers from 0 to 255"};
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  const Case cases[] = {
      // Not our script's: nothing is settled, whatever id the message names.
      {"http://127.0.0.1/", ours(save_call), none},
      {"", ours(save_call), none},
      {page, std::string(32, 'b') + "\n7-9:3\n" + save_call, none},
      {page, kalit + "0\n7-9:3\n" + save_call, none},
      {page, "\n7-9:3\n" + save_call, none},
      {page, "7-9:3\n" + save_call, none},
      // A whole JSON message, the key inside it.
      {page, Json{{"kalit", kalit}, {"id", "7-9:3"}, {"buyruq", "matnni_saqla"}}.dump(), none},
      {page, "", none},
      // Ours, but with no id to answer: nothing to settle.
      {page, kalit + "\n" + save_call, none},
      {page, kalit + "\n\n" + save_call, none},
      // Ours with an id, but a body that cannot be read: that promise is
      // rejected, and nothing runs.
      {page, ours(R"({"buyruq":"matnni_saqla","args":{"matn":"\ud800"}})"), ours_unread},
      {page, ours(R"({"buyruq":"matnni_saqla","args":{"matn":"a\udc00b"}})"), ours_unread},
      {page, ours(R"({"buyruq":"matnni_saqla","args":)" + deep + "}"), ours_unread},
      {page, ours(""), ours_unread},
      {page, ours("{\"buyruq\":"), ours_unread},
      {page, ours(save_call + " x"), ours_unread},
      // Ours with an id, but no call: that promise is rejected with what
      // is wrong.
      {page, ours("{}"), no_command},
      {page, ours("[]"), no_command},
      {page, ours(R"({"buyruq":7})"), no_command},
      {page, ours(R"({"buyruq":"matnni_saqla","baytlar":[1,256]})"), bad_bytes},
      // Refused whole, not narrowed to the byte 5.
      {page, ours(R"({"buyruq":"matnni_saqla","baytlar":[1,4294967301]})"), bad_bytes},
      {page, ours(R"({"buyruq":"matnni_saqla","baytlar":[-1]})"), bad_bytes},
      {page, ours(R"({"buyruq":"matnni_saqla","baytlar":[2.0]})"), bad_bytes},
      {page, ours(R"({"buyruq":"matnni_saqla","baytlar":"AQID"})"), bad_bytes},
      // Taken: the dispatcher's answer or error, wrapped.
      {page, ours(Json{{"buyruq", "nomalum"}, {"args", save}}.dump()),
       R"({"xato":"Command nomalum not found"})"},
      {page, ours(R"({"buyruq":"matnni_saqla"})"),
       R"({"xato":"invalid args `papka` for command `matnni_saqla`: command matnni_saqla missing required key papka"})"},
      {page, ours(R"({"buyruq":"matnni_saqla","baytlar":[1,2]})"),
       R"({"xato":"invalid args `papka` for command `matnni_saqla`: command matnni_saqla expected a value for key papka but the IPC call used a bytes payload"})"},
      // A line break inside the body is the body's.
      {page, ours("{\n\"buyruq\": \"nomalum\"\n}"), R"({"xato":"Command nomalum not found"})"},
      {page, ours(save_call), "{\"javob\":\"" + folder + "/a.md\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri + " " + c.message);
    auto opened = xabarni_och(kalit, c.uri, c.message);
    if (const auto* r = std::get_if<Refusal>(&c.outcome)) {
      ASSERT_FALSE(opened) << "taken as " << opened->call.nom;
      EXPECT_EQ(opened.error().matn, r->matn);
      EXPECT_EQ(opened.error().id, r->id);
    } else {
      ASSERT_TRUE(opened) << opened.error().matn;
      EXPECT_EQ(opened->id, "7-9:3");
      EXPECT_EQ(javob_qatori(opened->call, dialogs), std::get<std::string>(c.outcome));
    }
  }
  // Only the last case wrote.
  EXPECT_EQ(test::read(folder + "/a.md"), "x");
}

}  // namespace
}  // namespace kelvor::shell
