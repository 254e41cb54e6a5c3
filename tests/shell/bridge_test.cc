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

// Why a load follows a death goes into the script as a JSON value, so that
// no text can end the literal early; a load that follows none gets null.
TEST(Bridge, TheScriptTellsALoadAfterADeathWhy) {
  const std::string kalit(32, 'a');
  struct Case {
    std::optional<std::string> sabab;
    std::string literal;
  };
  const Case cases[] = {
      {std::nullopt, "const qaytaYuklandi = null;"},
      {"Sahifa jarayoni ishdan chiqdi, sahifa qayta yuklandi.",
       "const qaytaYuklandi = \"Sahifa jarayoni ishdan chiqdi, sahifa qayta yuklandi.\";"},
      {"\"; x = 1; \"\\\n@KALIT@", "const qaytaYuklandi = \"\\\"; x = 1; \\\"\\\\\\n@KALIT@\";"},
  };
  for (const auto& c : cases) {
    const std::string script = kopriq_skripti(kalit, c.sabab);
    EXPECT_NE(script.find(c.literal), std::string::npos) << c.literal;
    EXPECT_EQ(script.find("@SABAB@"), std::string::npos);
    // The key went in before the reason, whatever the reason holds.
    EXPECT_NE(script.find("const kalit = \"" + kalit + "\";"), std::string::npos);
  }
}

// The acknowledgement that our page has taken an earlier call's answer is
// taken as a call is: from our origin, with the launch's key, naming an id.
TEST(Bridge, TakesOnlyOurPagesAcknowledgements) {
  const std::string kalit(32, 'a');
  const std::string page = "kelvor://app/index.html";
  struct Case {
    std::string uri;
    std::string message;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {page, kalit + "\n7-9:3", "7-9:3"},
      {"kelvor://app/", kalit + "\nx", "x"},
      {"http://127.0.0.1/", kalit + "\n7-9:3", std::nullopt},
      {"", kalit + "\n7-9:3", std::nullopt},
      {"kelvor://app.evil/", kalit + "\n7-9:3", std::nullopt},
      {page, std::string(32, 'b') + "\n7-9:3", std::nullopt},
      {page, kalit + "0\n7-9:3", std::nullopt},
      {page, "\n7-9:3", std::nullopt},
      {page, "7-9:3", std::nullopt},
      {page, kalit, std::nullopt},
      {page, kalit + "\n", std::nullopt},
      {page, kalit + "\n7-9:3\n", std::nullopt},
      {page, kalit + "\n7-9:3\n{}", std::nullopt},
      {page, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(olindini_och(kalit, c.uri, c.message), c.id) << c.uri << " " << c.message;
  }
}

// A call of an earlier document reaches the page as one JSON text: the
// answer line inside it as it came, so that its keys keep their order.
TEST(Bridge, AnEarlierCallIsHandedOverWhole) {
  const Json args = Json::parse(R"({"sorov":{"serial":"HU1","ildiz":"/z"},"a":1})");
  struct Case {
    Tana tana;
    std::optional<std::string> natija;
    std::string matn;
  };
  const Case cases[] = {
      {args, R"({"javob":{"z":1,"a":"\u001f"}})",
       R"({"id":"7-9:3","buyruq":"zax\"ira","args":{"sorov":{"serial":"HU1","ildiz":"/z"},"a":1},"natija":{"javob":{"z":1,"a":"\u001f"}}})"},
      {args, R"({"xato":"Qurilma topilmadi"})",
       R"({"id":"7-9:3","buyruq":"zax\"ira","args":{"sorov":{"serial":"HU1","ildiz":"/z"},"a":1},"natija":{"xato":"Qurilma topilmadi"}})"},
      {args, std::nullopt,
       R"({"id":"7-9:3","buyruq":"zax\"ira","args":{"sorov":{"serial":"HU1","ildiz":"/z"},"a":1},"ishlamoqda":true})"},
      {std::monostate{}, std::nullopt,
       R"({"id":"7-9:3","buyruq":"zax\"ira","args":null,"ishlamoqda":true})"},
      {std::string("\x01\x02"), R"({"javob":null})",
       R"({"id":"7-9:3","buyruq":"zax\"ira","args":null,"natija":{"javob":null}})"},
  };
  for (const auto& c : cases) {
    const std::string matn = oldingi_matni("7-9:3", "zax\"ira", c.tana, c.natija);
    EXPECT_EQ(matn, c.matn);
    EXPECT_TRUE(json::parse_strict(matn)) << matn;
  }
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
