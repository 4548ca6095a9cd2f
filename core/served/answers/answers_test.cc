#include "core/served/answers/answers.h"

#include <gtest/gtest.h>

#include "lib/http/recorder.h"

namespace fernwick::servedfront {
namespace {

http::Request AnswersReq(std::string_view method, std::vector<std::pair<std::string, std::string>> hdr = {}) {
  http::Request r = http::Request::Make(method, "/x");
  for (auto& [k, v] : hdr) r.header.Set(k, v);
  return r;
}

TEST(Answers, EntityTags) {
  EXPECT_EQ(WeakEntityETag(""), "W/\"0-2jmj7l5rSw0yVb/vlWAYkK/YBwk\"");
  EXPECT_EQ(WeakEntityETag("File not found"), "W/\"e-oi6cO2qfXHDeT3akZIEOy6H7l8M\"");
  const SysTime t = SysTime{} + std::chrono::nanoseconds(1'700'000'000'123'500'000);
  EXPECT_EQ(WeakStatETag(5, t), "W/\"5-18bcfe5687c\"") << "rounded to the nearest millisecond";
  EXPECT_EQ(WeakStatETag(1000, SysTime{} + std::chrono::nanoseconds(1'499'999)), "W/\"3e8-1\"");
}

TEST(Answers, EmptyBodiesAndFreshness) {
  http::ResponseRecorder w;
  SendJSON(w, AnswersReq("GET"), 200, "");
  EXPECT_EQ(w.sent_header().Get("ETag"), std::string(kEmptyBodyTag));
  EXPECT_EQ(w.sent_header().Get("Content-Length"), "0");
  EXPECT_EQ(w.sent_header().Get("X-Powered-By"), "Express");

  const std::string tag = WeakEntityETag("body");
  struct Case {
    const char* method;
    std::vector<std::pair<std::string, std::string>> hdr;
    int status;  // sent
  } cases[] = {
      {"GET", {{"If-None-Match", tag}}, 304},
      {"GET", {{"If-None-Match", "\"other\", " + tag}}, 304},
      {"GET", {{"If-None-Match", tag.substr(2)}}, 304},  // the strong form names the weak tag
      {"GET", {{"If-None-Match", tag}, {"Cache-Control", "max-age=0, no-cache"}}, 200},
      {"POST", {{"If-None-Match", tag}}, 200},
      {"GET", {{"If-None-Match", "*"}}, 304},
      {"GET", {{"If-None-Match", "*"}, {"If-Modified-Since", "garbage"}}, 200},
      {"GET", {}, 200},
  };
  for (const Case& c : cases) {
    http::ResponseRecorder rec;
    SendText(rec, AnswersReq(c.method, c.hdr), 200, "body");
    EXPECT_EQ(rec.status(), c.status) << c.method << " " << (c.hdr.empty() ? "" : c.hdr[0].second);
    if (c.status == 304) {
      EXPECT_FALSE(rec.sent_header().Has("Content-Type"));
      EXPECT_FALSE(rec.sent_header().Has("Content-Length"));
      EXPECT_EQ(rec.body(), "");
    } else {
      EXPECT_EQ(rec.body(), "body");
      EXPECT_EQ(rec.sent_header().Get("Content-Type"), "text/html; charset=utf-8");
    }
  }
  http::ResponseRecorder head;
  SendText(head, AnswersReq("HEAD"), 200, "body");
  EXPECT_EQ(head.body(), "");
  EXPECT_EQ(head.sent_header().Get("Content-Length"), "4");
}

TEST(Answers, TokenLists) {
  EXPECT_EQ(TokenList("a, ,b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(TokenList("a b"), (std::vector<std::string>{"a b"}));
  EXPECT_EQ(TokenList("  x,,y  "), (std::vector<std::string>{"x", "y  "}));
  EXPECT_TRUE(TokenList("").empty());
}

TEST(Answers, Preconditions) {
  http::Header answer;
  answer.Set("ETag", "W/\"1-a\"");
  answer.Set("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
  struct Case {
    std::vector<std::pair<std::string, std::string>> hdr;
    bool failed;
  } cases[] = {
      {{}, false},
      {{{"If-Match", "*"}}, false},
      {{{"If-Match", "\"x\""}}, true},
      {{{"If-Match", "\"x\", W/\"1-a\""}}, false},
      {{{"If-Unmodified-Since", "Wed, 21 Oct 2015 07:28:00 GMT"}}, false},
      {{{"If-Unmodified-Since", "Tue, 20 Oct 2015 07:28:00 GMT"}}, true},
      {{{"If-Unmodified-Since", "not a date"}}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PreconditionFailed(AnswersReq("GET", c.hdr), answer), c.failed) << (c.hdr.empty() ? "" : c.hdr[0].second);
  http::Header untagged;
  EXPECT_TRUE(PreconditionFailed(AnswersReq("GET", {{"If-Match", "*"}}), untagged));

  EXPECT_TRUE(RangeFresh(AnswersReq("GET"), answer));
  EXPECT_TRUE(RangeFresh(AnswersReq("GET", {{"If-Range", "x W/\"1-a\" y"}}), answer));
  EXPECT_FALSE(RangeFresh(AnswersReq("GET", {{"If-Range", "\"2-b\""}}), answer));
  EXPECT_TRUE(RangeFresh(AnswersReq("GET", {{"If-Range", "Thu, 22 Oct 2015 07:28:00 GMT"}}), answer));
  EXPECT_FALSE(RangeFresh(AnswersReq("GET", {{"If-Range", "Tue, 20 Oct 2015 07:28:00 GMT"}}), answer));
  EXPECT_TRUE(ParseHTTPDate("Sunday, 06-Nov-94 08:49:37 GMT"));
  EXPECT_TRUE(ParseHTTPDate("Sun Nov  6 08:49:37 1994"));
  EXPECT_FALSE(ParseHTTPDate(""));
}

TEST(Answers, JsonAsAPageScriptWritesIt) {
  OrderedObject o = {{"b", 1}, {"a", 2}, {"b", "again"}};
  EXPECT_EQ(*JsonStringify(o), R"({"b":1,"a":2,"b":"again"})");
  EXPECT_EQ(*JsonStringify(json::Value("<a & b>")), R"("<a & b>")");
  EXPECT_EQ(*JsonStringify(json::Value("x\u2028y\u2029z")), "\"x\u2028y\u2029z\"");
  // A literal backslash followed by "u2028" stays escaped.
  EXPECT_EQ(*JsonStringify(json::Value("\\u2028")), R"("\\u2028")");
  EXPECT_EQ(*JsonStringify(json::Value("line\nend\"")), R"("line\nend\"")");
  OrderedObject nested = {{"outer", json::Value::MakeObject().Set("z", 1).Set("a", nullptr)}};
  EXPECT_EQ(*JsonStringify(nested), R"({"outer":{"z":1,"a":null}})");
}

}  // namespace
}  // namespace fernwick::servedfront
