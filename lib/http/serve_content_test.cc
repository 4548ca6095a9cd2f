#include "lib/http/serve_content.h"

#include <gtest/gtest.h>

#include "lib/http/recorder.h"

namespace http {
namespace {

using SysTime = std::chrono::system_clock::time_point;

const SysTime kModTime = *ParseHTTPDate("Tue, 02 Jan 2024 03:04:05 GMT");
const std::string kEarlier = "Tue, 02 Jan 2024 03:04:04 GMT";
const std::string kAt = "Tue, 02 Jan 2024 03:04:05 GMT";
const std::string kContent = "0123456789";

struct Case {
  std::string name;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  int status;
  std::string body;                     // "-" skips the body check
  std::string content_range = "";       // expected Content-Range ("" = absent)
};

TEST(ServeContentTest, ConditionalAndRangeTable) {
  const Case cases[] = {
      {"plain", "GET", {}, 200, kContent},
      {"inm strong", "GET", {{"If-None-Match", "\"v1\""}}, 304, ""},
      {"inm weak", "GET", {{"If-None-Match", "W/\"v1\""}}, 304, ""},
      {"inm list", "GET", {{"If-None-Match", "\"a\", \"v1\""}}, 304, ""},
      {"inm star", "GET", {{"If-None-Match", "*"}}, 304, ""},
      {"inm other wins over ims", "GET", {{"If-None-Match", "\"v2\""}, {"If-Modified-Since", kAt}}, 200, kContent},
      {"inm on post", "POST", {{"If-None-Match", "\"v1\""}}, 412, ""},
      {"ims same second", "GET", {{"If-Modified-Since", kAt}}, 304, ""},
      {"ims earlier", "GET", {{"If-Modified-Since", kEarlier}}, 200, kContent},
      {"ims garbage ignored", "GET", {{"If-Modified-Since", "yesterday"}}, 200, kContent},
      {"if-match other", "GET", {{"If-Match", "\"v2\""}}, 412, ""},
      {"if-match same", "GET", {{"If-Match", "\"v1\""}}, 200, kContent},
      {"if-match weak never", "GET", {{"If-Match", "W/\"v1\""}}, 412, ""},
      {"if-match star", "PUT", {{"If-Match", "*"}}, 200, kContent},
      {"ius earlier", "GET", {{"If-Unmodified-Since", kEarlier}}, 412, ""},
      {"ius same", "GET", {{"If-Unmodified-Since", kAt}}, 200, kContent},
      {"if-match beats ius", "GET", {{"If-Match", "\"v1\""}, {"If-Unmodified-Since", kEarlier}}, 200, kContent},
      {"range", "GET", {{"Range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
      {"suffix range", "GET", {{"Range", "bytes=-3"}}, 206, "789", "bytes 7-9/10"},
      {"open range", "GET", {{"Range", "bytes=7-"}}, 206, "789", "bytes 7-9/10"},
      {"range clipped at end", "GET", {{"Range", "bytes=8-100"}}, 206, "89", "bytes 8-9/10"},
      {"range past end", "GET", {{"Range", "bytes=20-30"}}, 416, "-", "bytes */10"},
      {"range malformed", "GET", {{"Range", "bytes=x-1"}}, 416, "-"},
      {"range inverted", "GET", {{"Range", "bytes=5-2"}}, 416, "-"},
      {"range other unit", "GET", {{"Range", "lines=1-2"}}, 416, "-"},
      {"range set empty", "GET", {{"Range", "bytes="}}, 200, kContent},
      {"if-range etag ok", "GET", {{"Range", "bytes=0-1"}, {"If-Range", "\"v1\""}}, 206, "01", "bytes 0-1/10"},
      {"if-range etag stale", "GET", {{"Range", "bytes=0-1"}, {"If-Range", "\"v0\""}}, 200, kContent},
      {"if-range date ok", "GET", {{"Range", "bytes=0-1"}, {"If-Range", kAt}}, 206, "01", "bytes 0-1/10"},
      {"if-range date stale", "GET", {{"Range", "bytes=0-1"}, {"If-Range", kEarlier}}, 200, kContent},
      {"ranges over size send all", "GET", {{"Range", "bytes=0-9,0-9"}}, 200, kContent},
      {"head", "HEAD", {}, 200, ""},  // Content-Length of a HEAD answer: checked below
      {"head range", "HEAD", {{"Range", "bytes=1-2"}}, 206, "", "bytes 1-2/10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = Request::Make(c.method, "/f.txt");
    for (const auto& [k, v] : c.headers) r.header.Add(k, v);
    ResponseRecorder w;
    w.header().Set("ETag", "\"v1\"");
    BytesSource src(kContent);
    ServeContent(w, r, "f.txt", kModTime, src);
    EXPECT_EQ(w.status(), c.status);
    if (c.body != "-") {
      EXPECT_EQ(w.body(), c.body);
    }
    EXPECT_EQ(w.sent_header().Get("Content-Range"), c.content_range);
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(w.sent_header().Get("Accept-Ranges"), "bytes");
      EXPECT_EQ(w.sent_header().Get("Last-Modified"), kAt);
      if (c.method != "HEAD") {
        EXPECT_EQ(w.sent_header().Get("Content-Length"), std::to_string(w.body().size()));
      }
      EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
    }
    if (c.status == 304) {
      EXPECT_FALSE(w.sent_header().Has("Content-Type"));
      EXPECT_FALSE(w.sent_header().Has("Last-Modified"));  // dropped when an ETag is present
      EXPECT_EQ(w.sent_header().Get("ETag"), "\"v1\"");
    }
  }
}

// Every field of the answer, in order, for each way a conditional request
// can end: a cache compares these answers whole.
TEST(ServeContentTest, AnswerFieldsInOrder) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct FieldCase {
    std::string name;
    std::string method;
    bool tagged;  // the answer carries an ETag
    Fields request;
    int status;
    Fields want;
  };
  const Fields tag = {{"Cache-Control", "no-cache"}, {"ETag", "\"v1\""}};
  auto with = [&](bool tagged, Fields rest) {
    Fields f = tagged ? tag : Fields{{"Cache-Control", "no-cache"}};
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
  };
  const Fields whole = {{"Last-Modified", kAt},
                        {"Content-Type", "text/plain; charset=utf-8"},
                        {"Accept-Ranges", "bytes"},
                        {"Content-Length", "10"}};
  const FieldCase cases[] = {
      {"200", "GET", true, {}, 200, with(true, whole)},
      {"200 untagged", "GET", false, {}, 200, with(false, whole)},
      {"304 by tag", "GET", true, {{"If-None-Match", "\"v1\""}}, 304, with(true, {})},
      {"304 by date, tagged", "GET", true, {{"If-Modified-Since", kAt}}, 304, with(true, {})},
      {"304 by date, untagged", "GET", false, {{"If-Modified-Since", kAt}}, 304,
       with(false, {{"Last-Modified", kAt}})},
      {"304 on HEAD", "HEAD", true, {{"If-None-Match", "*"}}, 304, with(true, {})},
      {"412 by If-Match", "GET", true, {{"If-Match", "\"v2\""}}, 412, with(true, {{"Last-Modified", kAt}})},
      {"412 by If-None-Match on POST", "POST", true, {{"If-None-Match", "\"v1\""}}, 412,
       with(true, {{"Last-Modified", kAt}})},
      {"412 by date", "GET", false, {{"If-Unmodified-Since", kEarlier}}, 412,
       with(false, {{"Last-Modified", kAt}})},
      {"206", "GET", true, {{"Range", "bytes=2-4"}}, 206,
       with(true, {{"Last-Modified", kAt},
                   {"Content-Type", "text/plain; charset=utf-8"},
                   {"Content-Range", "bytes 2-4/10"},
                   {"Accept-Ranges", "bytes"},
                   {"Content-Length", "3"}})},
      {"stale If-Range", "GET", true, {{"Range", "bytes=2-4"}, {"If-Range", "\"v0\""}}, 200, with(true, whole)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = Request::Make(c.method, "/f.txt");
    for (const auto& [k, v] : c.request) r.header.Add(k, v);
    ResponseRecorder w;
    w.header().Set("Cache-Control", "no-cache");
    if (c.tagged) w.header().Set("ETag", "\"v1\"");
    BytesSource src(kContent);
    ServeContent(w, r, "f.txt", kModTime, src);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.sent_header().fields(), c.want);
  }
}

TEST(ServeContentTest, HeadKeepsTheLengthOfTheBodyItWouldSend) {
  for (auto [range, length] : {std::pair{"", "10"}, std::pair{"bytes=1-2", "2"}}) {
    Request r = Request::Make("HEAD", "/f.txt");
    if (*range) r.header.Set("Range", range);
    ResponseRecorder w;
    BytesSource src(kContent);
    ServeContent(w, r, "f.txt", kModTime, src);
    EXPECT_EQ(w.sent_header().Get("Content-Length"), length);
    EXPECT_EQ(w.body(), "");
  }
}

TEST(ServeContentTest, MultipleRangesAsMultipartByteranges) {
  Request r = Request::Make("GET", "/f.bin");
  r.header.Set("Range", "bytes=0-1, 5-6");
  ResponseRecorder w;
  BytesSource src(kContent);
  ServeContent(w, r, "f.bin", std::nullopt, src);
  ASSERT_EQ(w.status(), 206);
  std::string type = w.sent_header().Get("Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary="));
  std::string boundary = type.substr(type.find('=') + 1);
  std::string want = fmt::format(
      "--{0}\r\nContent-Range: bytes 0-1/10\r\nContent-Type: application/octet-stream\r\n\r\n01"
      "\r\n--{0}\r\nContent-Range: bytes 5-6/10\r\nContent-Type: application/octet-stream\r\n\r\n56"
      "\r\n--{0}--\r\n",
      boundary);
  EXPECT_EQ(w.body(), want);
  EXPECT_EQ(w.sent_header().Get("Content-Length"), std::to_string(want.size()));
  EXPECT_FALSE(w.sent_header().Has("Last-Modified"));  // no modification time given
}

TEST(ServeContentTest, ParseRangeEdges) {
  EXPECT_TRUE(ParseRange("bytes=-0", 10).error().Is(base::kOutside));  // nothing to send: unsatisfiable
  EXPECT_TRUE(ParseRange("bytes=", 10)->empty());  // no range named: the whole content
  EXPECT_TRUE(ParseRange("bytes= , ", 10)->empty());
  EXPECT_EQ(ParseRange("bytes=0-0,-1", 10)->size(), 2u);
  EXPECT_EQ((*ParseRange("bytes=-20", 10))[0].length, 10);
  EXPECT_FALSE(ParseRange("bytes=1", 10).has_value());
  EXPECT_TRUE(ParseRange("bytes=0-", 0).error().Is(base::kOutside));  // empty content cannot satisfy a range
}

}  // namespace
}  // namespace http
