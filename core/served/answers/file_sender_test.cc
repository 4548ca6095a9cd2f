#include "core/served/answers/file_sender.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/base/file_util.h"
#include "lib/http/recorder.h"

namespace fernwick::servedfront {
namespace {

TEST(FileSender, ParseRanges) {
  struct Case {
    int64_t size;
    const char* header;
    std::vector<ByteRange> ranges;
    int code;
  } cases[] = {
      {1000, "bytes=0-99,100-199", {{0, 199}}, 1},
      {1000, "bytes=0-9,20-29", {{0, 9}, {20, 29}}, 2},
      {1000, "bytes=-100", {{900, 999}}, 1},
      {1000, "bytes=1000-", {}, kRangesUnsatisfiable},
      {1000, "bytes=abc", {}, kRangesUnsatisfiable},
      {1000, "bytes0-1", {}, kRangesMalformed},
      {1000, "bytes=500-", {{500, 999}}, 1},
      {1000, "bytes=0-5000", {{0, 999}}, 1},
      {1000, "bytes=20-29,0-9,5-25", {{0, 29}}, 1},
      {1000, "bytes=50-60,0-9,5-12", {{50, 60}, {0, 12}}, 2},
      {1000, "bytes= 1 - 2 ", {{1, 2}}, 1},
      {1000, "bytes=+1-2", {{998, 999}}, 1},  // no sign: a suffix of 2
      {1000, "bytes=-2000", {}, kRangesUnsatisfiable},
      {1000, "bytes=99999999999999999999-", {}, kRangesUnsatisfiable},
      {0, "bytes=0-", {}, kRangesUnsatisfiable},
  };
  for (const Case& c : cases) {
    auto [ranges, code] = ParseRanges(c.size, c.header);
    EXPECT_EQ(code, c.code) << c.header;
    EXPECT_EQ(ranges, c.ranges) << c.header;
  }
  EXPECT_EQ(JsParseInt(" 12ab"), 12);
  EXPECT_FALSE(JsParseInt("-1"));
  EXPECT_FALSE(JsParseInt(""));
  EXPECT_EQ(JsParseInt("9223372036854775807"), INT64_MAX);
  EXPECT_FALSE(JsParseInt("9223372036854775808"));
}

TEST(FileSender, WithCharset) {
  EXPECT_EQ(WithCharset("text/plain; charset=UTF-8", "utf-8"), "text/plain; charset=utf-8");
  EXPECT_EQ(WithCharset("", "utf-8"), "text/html; charset=utf-8");
  EXPECT_EQ(WithCharset(" image/png ", "utf-8"), "image/png; charset=utf-8");
}

TEST(FileSender, SendsFromADescriptorAndFromMemory) {
  base::ScopedTempDir tmp;
  const std::string path = tmp.Sub("f");
  ASSERT_TRUE(base::WriteFile(path, "0123456789"));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const FileFacts facts{10, SysTime{} + std::chrono::seconds(1'700'000'000)};
  {
    http::ResponseRecorder w;
    http::Request r = http::Request::Make("GET", "/f");
    r.header.Set("Range", "bytes=2-4");
    SendFileFrom(w, r, facts, "text/plain; charset=UTF-8", FileBody{fd, {}});
    EXPECT_EQ(w.status(), 206);
    EXPECT_EQ(w.body(), "234");
    EXPECT_EQ(w.sent_header().Get("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
  }
  {
    http::ResponseRecorder w;
    SendFileFrom(w, http::Request::Make("GET", "/f"), facts, "", FileBody{-1, "0123456789"});
    EXPECT_EQ(w.body(), "0123456789");
    EXPECT_FALSE(w.sent_header().Has("Content-Type"));
  }
  {
    // An embedded file shorter than its facts: a failed read.
    http::ResponseRecorder w;
    SendFileFrom(w, http::Request::Make("GET", "/f"), facts, "image/png", FileBody{-1, "short"});
    EXPECT_EQ(w.status(), 500);
    EXPECT_EQ(w.body(), "Internal server error");
    EXPECT_EQ(w.sent_header().Get("Content-Type"), "image/png; charset=utf-8");
  }
  {
    http::ResponseRecorder w;
    SendFileFrom(w, http::Request::Make("GET", "/f"), FileFacts{0, facts.mod_time}, "text/plain", FileBody{-1, {}});
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.sent_header().Get("Content-Length"), "0");
  }
  ::close(fd);
}

// A writer that keeps what reaches it: body bytes written, and the file
// sections handed over to be sent from the descriptor.
class SectionWriter : public http::ResponseWriter {
 public:
  http::Header& header() override { return header_; }
  void WriteHeader(int status) override { status_ = status; }
  base::Status Write(std::string_view data) override {
    written_ += data.size();
    return base::Ok();
  }
  base::Status WriteFile(int, int64_t offset, int64_t length) override {
    sections_.push_back({offset, offset + length - 1});
    return base::Ok();
  }
  http::Header header_;
  int status_ = 0;
  size_t written_ = 0;
  std::vector<ByteRange> sections_;
};

// A file's body never passes through memory: the sender hands its section
// to the writer, which sends it from the descriptor (sendfile, or bounded
// pieces), whatever its size.
TEST(FileSender, HandsTheSectionOverInsteadOfReadingIt) {
  const int64_t size = int64_t{5} << 30;
  const FileFacts facts{size, SysTime{} + std::chrono::seconds(1'700'000'000)};
  struct Case {
    const char* range;
    int status;
    ByteRange section;
  } cases[] = {
      {"", 200, {0, size - 1}},
      {"bytes=4294967296-4294967300", 206, {4294967296, 4294967300}},
      {"bytes=-10", 206, {size - 10, size - 1}},
  };
  for (const Case& c : cases) {
    SectionWriter w;
    http::Request r = http::Request::Make("GET", "/video.mp4");
    if (*c.range) r.header.Set("Range", c.range);
    SendFileFrom(w, r, facts, "video/mp4", FileBody{7, {}});
    EXPECT_EQ(w.status_, c.status) << c.range;
    EXPECT_EQ(w.written_, 0u) << c.range;
    ASSERT_EQ(w.sections_.size(), 1u) << c.range;
    EXPECT_EQ(w.sections_[0], c.section) << c.range;
    EXPECT_EQ(w.header_.Get("Content-Length"), std::to_string(c.section.end - c.section.start + 1));
  }
  SectionWriter head;
  SendFileFrom(head, http::Request::Make("HEAD", "/video.mp4"), facts, "video/mp4", FileBody{7, {}});
  EXPECT_TRUE(head.sections_.empty());
  EXPECT_EQ(head.header_.Get("Content-Length"), std::to_string(size));
}

}  // namespace
}  // namespace fernwick::servedfront
