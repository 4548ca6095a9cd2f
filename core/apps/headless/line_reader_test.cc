#include "core/apps/headless/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace fernwick::svcrun {
namespace {

// The lines of text read with limit, then the reader's last error code.
std::vector<std::string> ReadAll(const std::string& text, size_t limit, std::string* end) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  std::thread writer([&] {
    size_t off = 0;
    while (off < text.size()) {
      ssize_t n = write(p[1], text.data() + off, text.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    close(p[1]);
  });
  LineReader r(p[0], limit);
  std::vector<std::string> lines;
  for (;;) {
    auto line = r.Next();
    if (!line) {
      *end = line.error().code();
      break;
    }
    lines.push_back(*line);
  }
  close(p[0]);  // a writer blocked on a refused line ends with EPIPE
  writer.join();
  return lines;
}

TEST(LineReader, ReadsLinesUpToTheLimitWithTheirLineFeed) {
  std::string end;
  const size_t limit = 200 * 1024;  // more than the read buffer
  const std::string exact(limit - 1, 'a');
  auto lines = ReadAll("one\n\n" + exact + "\nlast", limit, &end);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], exact);
  EXPECT_EQ(lines[3], "last");  // no line feed at the end of the stream
  EXPECT_EQ(end, "eof");

  lines = ReadAll("ok\n" + std::string(limit, 'b') + "\nnever\n", limit, &end);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(end, "too_large");
  // Known to be too long before its end arrives.
  lines = ReadAll(std::string(limit + 5, 'c'), limit, &end);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(end, "too_large");
}

TEST(LineReader, DropsWakeBytesWhereverTheyCome) {
  // The core writes them into the stream to wake its reader: between lines,
  // inside a line, alone at the end; they count for no limit.
  std::string end;
  const std::string w = "\xff";
  auto lines = ReadAll(w + R"({"a":)" + w + "1}\n" + w + w + "\n" + w + w + w + w + "abcdefg\nlast" + w, 8, &end);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"({"a":1})");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "abcdefg");
  EXPECT_EQ(lines[3], "last");
  EXPECT_EQ(end, "eof");
  lines = ReadAll("\xff\xff", 8, &end);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(end, "eof");
}

}  // namespace
}  // namespace fernwick::svcrun
