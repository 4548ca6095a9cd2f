#include "lib/http/header.h"

#include <gtest/gtest.h>

#include "lib/http/sniff.h"

namespace http {
namespace {

TEST(HeaderTest, CaseInsensitiveMultiValuedFields) {
  Header h;
  h.Add("Set-Cookie", "a=1");
  h.Add("set-cookie", "b=2");
  h.Add("Content-Type", "text/plain");
  EXPECT_EQ(h.Get("SET-COOKIE"), "a=1");
  EXPECT_EQ(h.Values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  h.Set("SET-cookie", "c=3");
  EXPECT_EQ(h.Values("set-cookie"), (std::vector<std::string>{"c=3"}));
  h.Del("content-type");
  EXPECT_FALSE(h.Has("Content-Type"));
  EXPECT_EQ(h.Get("Missing"), "");
  EXPECT_EQ(h.fields().size(), 1u);
}

// Set is Del then Add: the field ends up last, spelt as Set spells it,
// whatever the fields before were; Find sees the first value.
TEST(HeaderTest, SetMovesTheFieldLast) {
  using Fields = std::vector<Header::Field>;
  struct Case {
    Fields before;
    Fields after;  // of Set("Content-Type", "b")
  };
  const Case cases[] = {
      {{}, {{"Content-Type", "b"}}},
      {{{"X", "1"}}, {{"X", "1"}, {"Content-Type", "b"}}},
      {{{"X", "1"}, {"content-type", "a"}}, {{"X", "1"}, {"Content-Type", "b"}}},
      {{{"content-type", "a"}, {"X", "1"}}, {{"X", "1"}, {"Content-Type", "b"}}},
      {{{"CONTENT-TYPE", "a"}, {"X", "1"}, {"Content-type", "c"}}, {{"X", "1"}, {"Content-Type", "b"}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Header h;
    for (const auto& [k, v] : cases[i].before) h.Add(k, v);
    const std::string* first = h.Find("CONTENT-type");
    EXPECT_EQ(first ? *first : "(none)", h.Has("content-type") ? h.Get("content-type") : "(none)") << i;
    h.Set("Content-Type", "b");
    EXPECT_EQ(h.fields(), cases[i].after) << i;
    ASSERT_NE(h.Find("content-TYPE"), nullptr) << i;
    EXPECT_EQ(*h.Find("content-TYPE"), "b") << i;
  }
  EXPECT_EQ(Header().Find("X"), nullptr);
}

TEST(HeaderTest, HTTPDates) {
  auto t = ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*t), 784111777);
  EXPECT_EQ(ParseHTTPDate("Sunday, 06-Nov-94 08:49:37 GMT"), t);  // RFC 850
  EXPECT_EQ(ParseHTTPDate("Sun Nov  6 08:49:37 1994"), t);        // asctime
  EXPECT_EQ(FormatHTTPDate(*t), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The second a time falls in, on both sides of the epoch and on a leap day.
  using std::chrono::seconds;
  using std::chrono::system_clock;
  struct {
    int64_t ms;
    const char* want;
  } dates[] = {{0, "Thu, 01 Jan 1970 00:00:00 GMT"},
               {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
               {951868799999, "Tue, 29 Feb 2000 23:59:59 GMT"},
               {4102444800000, "Fri, 01 Jan 2100 00:00:00 GMT"},
               {784111777000, "Sun, 06 Nov 1994 08:49:37 GMT"},
               {784111778000, "Sun, 06 Nov 1994 08:49:38 GMT"}};
  // Twice: the second round finds the last seconds written already.
  for (int round = 0; round < 2; ++round)
    for (const auto& d : dates)
      EXPECT_EQ(FormatHTTPDate(system_clock::time_point(std::chrono::milliseconds(d.ms))), d.want) << d.ms;
  EXPECT_FALSE(ParseHTTPDate("06 Nov 1994").has_value());
  EXPECT_FALSE(ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT trailing").has_value());
  EXPECT_EQ(StatusText(405), "Method Not Allowed");
  EXPECT_EQ(StatusText(799), "");
}

TEST(SniffTest, DetectContentTypeTable) {
  using namespace std::string_view_literals;
  struct {
    std::string_view data, type;
  } cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"  \n<!doctype html><p>x", "text/html; charset=utf-8"},
      {"<HTML>", "text/html; charset=utf-8"},
      {"<a href=x>", "text/html; charset=utf-8"},
      {"<abbr>", "text/plain; charset=utf-8"},  // not a known tag
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"{\"ok\":true}", "text/plain; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"\x89PNG\r\n\x1a\n\0\0"sv, "image/png"},
      {"\0\0\x01\0\x01"sv, "image/x-icon"},
      {"\0asm\x01\0\0\0"sv, "application/wasm"},
      {"RIFF\0\0\0\0WEBPVP8 "sv, "image/webp"},
      {"text\x01" "binary", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectContentType(c.data), c.type) << c.data;
}

TEST(HeaderTest, CanonicalNames) {
  struct Case {
    std::string_view in, want;
    bool valid;
  };
  const Case cases[] = {
      {"content-type", "Content-Type", true}, {"X-FOO-bar", "X-Foo-Bar", true}, {"etag", "Etag", true},
      {"a--b", "A--B", true},                 {"x_y", "X_y", true},           {"bad name", "bad name", false},
      {"bad:name", "bad:name", false},        {"", "", false},                {"ünï", "ünï", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalHeaderKey(c.in), c.want) << c.in;
    EXPECT_EQ(ValidHeaderName(c.in), c.valid) << c.in;
  }
}

}  // namespace
}  // namespace http
