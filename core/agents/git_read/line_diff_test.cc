#include "core/agents/git_read/line_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/agents/git_read/unified.h"

namespace fernwick::gitread {
namespace {

// Rebuilds both texts from the edits; each line of both is used once, in order.
void ExpectRebuilds(std::string_view a, std::string_view b, const LineDiff& d) {
  std::string ra, rb;
  size_t ia = 0, ib = 0;
  for (const auto& e : d.edits) {
    if (e.op != LineOp::kInsert) {
      ASSERT_EQ(e.a, ia);
      ra += d.a[ia++];
    }
    if (e.op != LineOp::kDelete) {
      ASSERT_EQ(e.b, ib);
      rb += d.b[ib++];
    }
    if (e.op == LineOp::kEqual) { ASSERT_EQ(d.a[e.a], d.b[e.b]); }
  }
  EXPECT_EQ(ra, a);
  EXPECT_EQ(rb, b);
}

size_t Changes(const LineDiff& d) {
  size_t n = 0;
  for (const auto& e : d.edits) n += e.op != LineOp::kEqual;
  return n;
}

TEST(LineDiff, ShortestEditsAndRebuild) {
  struct Case {
    const char* a;
    const char* b;
    size_t changes;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "x\n", 1},
      {"x\n", "", 1},
      {"a\nb\nc\n", "a\nb\nc\n", 0},
      {"a\nb\nc\n", "a\nx\nc\n", 2},
      {"a\nb\nc\n", "a\nb\nc", 2},  // the last line lost its line feed
      {"a\nb\nc\nd\ne\n", "b\nc\nd\ne\nf\n", 2},
      {"x\ny\nx\ny\n", "y\nx\ny\nx\n", 2},
  };
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "|" + c.b);
    LineDiff d = DiffLines(c.a, c.b, far);
    ExpectRebuilds(c.a, c.b, d);
    EXPECT_EQ(Changes(d), c.changes);
  }
}

TEST(LineDiff, RandomTextsRebuildAndPassedDeadlineStaysCorrect) {
  std::mt19937 rng(7);
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  for (int round = 0; round < 50; ++round) {
    std::string a, b;
    for (int i = 0; i < 80; ++i) {
      const std::string line = "l" + std::to_string(rng() % 6) + "\n";
      if (rng() % 4) a += line;
      if (rng() % 4) b += line;
    }
    ExpectRebuilds(a, b, DiffLines(a, b, far));
    LineDiff coarse = DiffLines(a, b, past);
    ExpectRebuilds(a, b, coarse);
  }
}

TEST(Unified, HunksAndHeaders) {
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  std::string a;
  for (int i = 1; i <= 20; ++i) a += std::to_string(i) + "\n";
  std::string b = a;
  b.replace(b.find("2\n"), 2, "two\n");
  b.replace(b.find("\n18\n") + 1, 3, "");
  const std::string h1(40, '1'), h2(40, '2');
  const std::string text = EncodeFile(FileSide{"f.txt", 0100644, h1}, FileSide{"f.txt", 0100644, h2}, false,
                                      DiffLines(a, b, far));
  EXPECT_EQ(text, "diff --git a/f.txt b/f.txt\nindex " + h1 + ".." + h2 +
                      " 100644\n--- a/f.txt\n+++ b/f.txt\n"
                      "@@ -1,5 +1,5 @@\n 1\n-2\n+two\n 3\n 4\n 5\n"
                      "@@ -15,6 +15,5 @@\n 15\n 16\n 17\n-18\n 19\n 20\n");

  const std::string added = EncodeFile(std::nullopt, FileSide{"n", 0100755, h2}, false, DiffLines("", "x", far));
  EXPECT_EQ(added, "diff --git a/n b/n\nnew file mode 100755\nindex " + std::string(40, '0') + ".." + h2 +
                       "\n--- /dev/null\n+++ b/n\n@@ -0,0 +1 @@\n+x\n\\ No newline at end of file\n");
  const std::string renamed =
      EncodeFile(FileSide{"a", 0100644, h1}, FileSide{"b", 0100755, h1}, false, DiffLines("", "", far));
  EXPECT_EQ(renamed, "diff --git a/a b/b\nold mode 100644\nnew mode 100755\nrename from a\nrename to b\n");
  const std::string binary = EncodeFile(FileSide{"x", 0100644, h1}, std::nullopt, true, LineDiff{});
  EXPECT_EQ(binary, "diff --git a/x b/x\ndeleted file mode 100644\nindex " + h1 + ".." + std::string(40, '0') +
                        "\nBinary files a/x and /dev/null differ\n");
}

}  // namespace
}  // namespace fernwick::gitread
