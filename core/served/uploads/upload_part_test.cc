#include "core/served/uploads/upload_part.h"

#include <gtest/gtest.h>

#include "core/served/storage/paths.h"
#include "core/served/uploads/refusal.h"
#include "lib/base/crypto.h"
#include "lib/http/trickle_reader_for_test.h"

namespace fernwick::servedupload {
namespace {

constexpr std::string_view kType = "multipart/form-data; boundary=XyZ";

std::string Part(std::string_view disposition, std::string_view content) {
  return "--XyZ\r\nContent-Disposition: " + std::string(disposition) + "\r\n\r\n" + std::string(content) + "\r\n";
}
constexpr std::string_view kEnd = "--XyZ--\r\n";

// Keeps what it is given; refuses names ending in ".html" (415).
class Keep : public PartSink {
 public:
  base::Status Open(std::string_view name) override {
    opened.push_back(std::string(name));
    if (name.ends_with(".html")) return base::Fail(Refusal(415, "no markup"));
    return base::Ok();
  }
  base::Status Write(std::string_view bytes) override {
    // Only a part's last piece may end off a block.
    if (reinterpret_cast<uintptr_t>(bytes.data()) % kPieceAlign != 0 || content.size() % kPieceAlign != 0)
      ++misaligned;
    content.append(bytes);
    return base::Ok();
  }
  std::vector<std::string> opened;
  std::string content;
  int misaligned = 0;
};

struct Read {
  base::Result<std::optional<UploadPart>> part;
  Keep sink;
};

Read ReadBody(const std::string& body, size_t limit = 100, size_t step = 1 << 20, std::string_view type = kType) {
  http::TrickleReader r(body, step);
  Read out{base::Fail("not read"), {}};
  out.part = ReadUploadPart(r, type, limit, out.sink);
  return out;
}

TEST(ReadUploadPart, TakesTheFirstFilePartWithItsRawName) {
  const std::string body = Part(R"(form-data; name="note")", "hello") +
                           Part(R"(form-data; name="file"; filename="a\b.png")", "PNG") +
                           Part(R"(form-data; name="file"; filename="second.png")", "later") + std::string(kEnd);
  for (size_t step : {size_t{1}, size_t{3}, size_t{7}, size_t{1} << 20}) {
    Read read = ReadBody(body, 100, step);
    auto& got = read.part;
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->filename, "a\\b.png");
    EXPECT_EQ((*got)->size, 3);
    EXPECT_EQ((*got)->sha256, base::Sha256Hex("PNG"));
    EXPECT_EQ(read.sink.content, "PNG");
    EXPECT_EQ(read.sink.opened, std::vector<std::string>{"a\\b.png"});
  }
}

TEST(ReadUploadPart, FilenamePresenceDecides) {
  // A "file" part without a filename is no upload; an empty filename is.
  auto none = ReadBody(Part(R"(form-data; name="file")", "x") + std::string(kEnd)).part;
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto empty = ReadBody(Part(R"(form-data; name="file"; filename="")", "x") + std::string(kEnd)).part;
  ASSERT_TRUE(empty);
  ASSERT_TRUE(*empty);
  EXPECT_EQ((*empty)->filename, "");
  auto other = ReadBody(Part(R"(attachment; name="file"; filename="a")", "x") + std::string(kEnd)).part;
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

TEST(ReadUploadPart, Refusals) {
  const std::string file = Part(R"(form-data; name="file"; filename="f.bin")", std::string(100, 'a'));
  const struct {
    std::string name;
    std::string body;
    size_t limit;
    std::string_view type;
    int status;
    std::string text;
  } cases[] = {
      {"not multipart", file + std::string(kEnd), 100, "text/plain", 400, std::string(kNotMultipart)},
      {"no boundary", file + std::string(kEnd), 100, "multipart/form-data", 400, std::string(kNotMultipart)},
      {"one byte over", file + std::string(kEnd), 99, kType, 413, "Files are limited to 99 bytes."},
      {"cut before the close", file, 100, kType, 400, std::string(kUnreadable)},
      {"close without dashes", file + "--XyZ\r\n", 100, kType, 400, std::string(kUnreadable)},
      {"cut inside the part", file.substr(0, 60), 100, kType, 400, std::string(kUnreadable)},
  };
  for (const auto& c : cases) {
    auto got = ReadBody(c.body, c.limit, 5, c.type).part;
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(RefusalStatus(got.error()), c.status) << c.name;
    EXPECT_EQ(got.error().message(), c.text) << c.name;
  }
  Read exact = ReadBody(file + std::string(kEnd), 100, 5);
  ASSERT_TRUE(exact.part) << exact.part.error().message();
  EXPECT_EQ((*exact.part)->size, 100);
  EXPECT_EQ(exact.sink.content, std::string(100, 'a'));
}

TEST(ReadUploadPart, TheSinksRefusalComesAfterTheBodysOwn) {
  const std::string html = Part(R"(form-data; name="file"; filename="x.html")", std::string(100, 'h'));
  const struct {
    std::string name, body;
    int status;
  } cases[] = {
      {"whole body", html + std::string(kEnd), 415},
      {"too long", html + std::string(kEnd), 413},
      {"cut short", html, 400},
  };
  for (const auto& c : cases) {
    Read read = ReadBody(c.body, c.status == 413 ? 99 : 100, 7);
    ASSERT_FALSE(read.part) << c.name;
    EXPECT_EQ(RefusalStatus(read.part.error()), c.status) << c.name;
    EXPECT_EQ(read.sink.content, "") << c.name;
  }
}

TEST(ReadUploadPart, LargeFilesArriveWholeAndInOrder) {
  std::string content(3 * (1 << 20) + 12345, '\0');
  for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  const std::string body = Part(R"(form-data; name="file"; filename="big.bin")", content) + std::string(kEnd);
  for (size_t step : {size_t{4096}, size_t{65537}, size_t{1} << 22}) {
    Read read = ReadBody(body, content.size(), step);
    ASSERT_TRUE(read.part) << read.part.error().message();
    EXPECT_EQ((*read.part)->size, static_cast<int64_t>(content.size()));
    EXPECT_EQ((*read.part)->sha256, base::Sha256Hex(content)) << step;
    EXPECT_TRUE(read.sink.content == content) << step;
    EXPECT_EQ(read.sink.misaligned, 0) << step;
  }
}

// A sink whose writes fail after the first piece, as a full disk would.
class Failing : public PartSink {
 public:
  base::Status Open(std::string_view) override { return base::Ok(); }
  base::Status Write(std::string_view) override {
    if (++writes > 1) return base::Fail("disk full", "enospc");
    return base::Ok();
  }
  int writes = 0;
};

TEST(ReadUploadPart, ASinkFailureIsNoRefusal) {
  const std::string body =
      Part(R"(form-data; name="file"; filename="big.bin")", std::string(5 << 20, 'f')) + std::string(kEnd);
  http::TrickleReader r(body, 1 << 20);
  Failing sink;
  auto got = ReadUploadPart(r, kType, 10 << 20, sink);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is("enospc"));
  EXPECT_EQ(RefusalStatus(got.error()), 0);
  EXPECT_EQ(sink.writes, 2) << "nothing more is written after a failure";
}

// The closing delimiter counts wherever the body's reads split it, and only
// when it is whole.
TEST(ReadUploadPart, TheClosingDelimiterCountsAcrossReads) {
  const std::string file = Part(R"(form-data; name="file"; filename="f.bin")", "abc--XyZ-def");
  for (size_t step = 1; step <= 12; step++) {
    Read whole = ReadBody(file + std::string(kEnd), 100, step);
    ASSERT_TRUE(whole.part) << step << ": " << whole.part.error().message();
    EXPECT_EQ(whole.sink.content, "abc--XyZ-def") << step;
    Read cut = ReadBody(file + "--XyZ-", 100, step);
    ASSERT_FALSE(cut.part) << step;
    EXPECT_EQ(cut.part.error().message(), kUnreadable) << step;
  }
}

TEST(ParseDisposition, KeepsRawValues) {
  const struct {
    std::string_view in;
    std::string name, filename;
    bool has;
  } cases[] = {
      {R"(form-data; name="file"; filename="a.png")", "file", "a.png", true},
      {R"(form-data; name=file; filename=a.png)", "file", "a.png", true},
      {R"(Form-Data; NAME="file"; FILENAME="")", "file", "", true},
      {R"(form-data; name="file"; filename="C:\dir\x.png")", "file", "C:\\dir\\x.png", true},
      {R"(form-data; name="file"; filename="q\"x")", "file", "q\"x", true},
      {R"(form-data; name="file")", "file", "", false},
      {R"(form-data; name="file"; name="other"; filename="a")", "", "", false},
      {R"(form-data; name="file"; filename="open)", "", "", false},
      {R"(inline; name="file"; filename="a")", "", "a", true},
  };
  for (const auto& c : cases) {
    Disposition d = ParseDisposition(c.in);
    EXPECT_EQ(d.name, c.name) << c.in;
    EXPECT_EQ(d.filename, c.filename) << c.in;
    EXPECT_EQ(d.has_filename, c.has) << c.in;
  }
}

}  // namespace
}  // namespace fernwick::servedupload
