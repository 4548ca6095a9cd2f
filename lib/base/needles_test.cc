#include "lib/base/needles.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(NeedleSet, FindsEachNeedleInOnePass) {
  const NeedleSet set({{"<script", true}, {"<!--banner-->", false}, {"&#", false}, {"merge", true}});
  struct Case {
    std::string text;
    uint64_t want;
  } cases[] = {
      {"", 0},
      {"plain text", 0},
      {"<SCRIPT src=x>", 1},
      {"<ScRiPt", 1},
      {"<scrip", 0},                        // cut short at the end
      {"<!--BANNER-->", 0},                 // exact needles keep their case
      {"a<!--banner-->b &#x2f; MERGE", 14},
      {"<<script", 1},                      // a failed start does not hide the next
      {"mmerge", 8},
      {"&#<script<!--banner-->merge", 15},  // all found stops the walk
  };
  for (const Case& c : cases) EXPECT_EQ(set.Find(c.text), c.want) << c.text;
  EXPECT_EQ(set.all(), 15u);
}

TEST(NeedleSet, SeesNeedlesSharingAFirstByteAndNonAsciiBytes) {
  const NeedleSet set({{"<article", true}, {"<a", false}, {"\xc3\xa9t\xc3\xa9", false}});
  EXPECT_EQ(set.Find("<A href>"), 0u);
  EXPECT_EQ(set.Find("<a href>"), 2u);
  EXPECT_EQ(set.Find("<ARTICLE>"), 1u);
  EXPECT_EQ(set.Find("<article>"), 3u);
  EXPECT_EQ(set.Find("l'\xc3\xa9t\xc3\xa9"), 4u);
  EXPECT_EQ(set.Find(std::string_view("\0<a", 3)), 2u);
}

// Every needle at every offset of a longer text (block-wise walk, the tail
// and block edges), in either case, against a plain search.
TEST(NeedleSet, AgreesWithAPlainSearchAtEveryOffset) {
  const NeedleSet set({{"<script", true}, {"&#", false}, {"wisp-blockeditor-format", true}, {"_x_", true}});
  const std::string needles[] = {"<SCRIPT", "&#", "Wisp-BlockEditor-Format", "_X_"};
  const std::string filler(70, '.');
  for (size_t k = 0; k < 4; ++k) {
    for (size_t at = 0; at + needles[k].size() <= filler.size(); ++at) {
      std::string text = filler;
      text.replace(at, needles[k].size(), needles[k]);
      const uint64_t want = k == 1 ? 2 : uint64_t{1} << k;  // "&#" is exact and written so
      EXPECT_EQ(set.Find(text), want) << k << " at " << at;
      text[at + needles[k].size() - 1] ^= 0x40;  // its last byte spoilt
      EXPECT_EQ(set.Find(text), 0u) << k << " spoilt at " << at;
    }
  }
  // A byte that only looks like the needle's once 0x20 is set never matches.
  EXPECT_EQ(set.Find(std::string(40, '.') + "\x7fx\x7f" + std::string(40, '.')), 0u);
}

// The first occurrence from a place on: every place of a needle in a text
// longer than some blocks, in order, and the needle found there.
TEST(NeedleSet, FindFirstGoesFromOneOccurrenceToTheNext) {
  const NeedleSet set({{"<script", true}, {"&#", false}});
  std::string text(200, '.');
  const struct {
    size_t at;
    std::string needle;
    uint64_t bit;
  } placed[] = {{0, "<Script", 1}, {31, "&#", 2}, {33, "<SCRIPT", 1}, {64, "<script", 1}, {150, "&#", 2},
                {193, "<script", 1}};
  for (const auto& p : placed) text.replace(p.at, p.needle.size(), p.needle);
  size_t from = 0;
  for (const auto& p : placed) {
    uint64_t which = 0;
    const size_t at = set.FindFirst(text, from, &which);
    EXPECT_EQ(at, p.at);
    EXPECT_EQ(which, p.bit) << p.at;
    from = at + 1;
  }
  EXPECT_EQ(set.FindFirst(text, from), std::string_view::npos);
  EXPECT_EQ(set.FindFirst(text, text.size()), std::string_view::npos);
  EXPECT_EQ(set.FindFirst("<scrip"), std::string_view::npos);  // cut short at the end
  EXPECT_EQ(set.FindFirst("x&#"), 1u);                          // shorter than a block
}

}  // namespace
}  // namespace base
