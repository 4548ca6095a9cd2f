#include "core/carried/page_runtime/page_scan.h"

#include <gtest/gtest.h>

namespace fernwick::wispruntime {
namespace {

TEST(Respelled, KeepsTheRawEndingWhereItCan) {
  struct Case {
    std::string raw, value, replacement;
    char quote;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"https://h/v1/a.js?x=1&amp;y=2", "https://h/v1/a.js?x=1&y=2", "/_/wispjs/1.0.0/a.js?x=1&y=2", '\'',
       "/_/wispjs/1.0.0/a.js?x=1&amp;y=2"},
      // A reference in the changed front: the whole value is written anew.
      {"https&#58;//h/v1/a.js", "https://h/v1/a.js", "/_/wispjs/1.0.0/a.js", '"', "/_/wispjs/1.0.0/a.js"},
      {"/_/wispjs/1.0.0/a.js?q=&quot;", "/_/wispjs/1.0.0/a.js?q=\"", "https://h/1.0.0/a.js?q=\"", '"',
       "https://h/1.0.0/a.js?q=&quot;"},
      // New front text is escaped under its quote.
      {"x", "x", "a&b'c\"x", '\'', "a&amp;b&#39;c\"x"},
      {"x", "x", "a&b'c\"x", '"', "a&amp;b'c&quot;x"},
      // Unquoted: a front needing quotes makes the whole value quoted.
      {"https://h/v1/a.js", "https://h/v1/a.js", "/l b/a.js", 0, "\"/l b/a.js\""},
      {"https://h/v1/a.js", "https://h/v1/a.js", "/_/wispjs/1.0.0/a.js", 0, "/_/wispjs/1.0.0/a.js"},
      {"", "", "/x=\"y", 0, "\"/x=&quot;y\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Respelled(c.raw, c.value, c.replacement, c.quote), c.want) << c.raw;
}

TEST(ApplySplices, FromTheEndAndNeverOverlapping) {
  EXPECT_EQ(ApplySplices("abcdef", {{1, 2, "X"}, {4, 6, ""}, {0, 0, "<"}}), "<aXcd");
  // Equal starts keep their order: the later insertion lands in front.
  EXPECT_EQ(ApplySplices("ab", {{1, 1, "1"}, {1, 1, "2"}}), "a21b");
  // An edit reaching into one already applied is dropped.
  EXPECT_EQ(ApplySplices("abcdef", {{0, 4, "Z"}, {2, 3, "Y"}}), "abYdef");
  // An insertion at the start of a replacement applied before it lands in
  // front of it; a replacement after an insertion at its start reaches into
  // it and is dropped.
  EXPECT_EQ(ApplySplices("abcdef", {{2, 4, "R"}, {2, 2, "I"}}), "abIRef");
  EXPECT_EQ(ApplySplices("abcdef", {{2, 2, "I"}, {2, 4, "R"}}), "abIcdef");
  // Both ends, an edit past the end, and a reversed one.
  EXPECT_EQ(ApplySplices("abc", {{3, 3, "!"}, {0, 1, "A"}, {2, 9, "x"}, {2, 1, "y"}}), "Abc!");
  EXPECT_EQ(ApplySplices("", {{0, 0, "a"}, {0, 0, "b"}}), "ba");
}

TEST(Scan, CandidatesAndBlocksWithTheirBytes) {
  const std::string page =
      "<script id=wisp-runtime-map>{}</script>"
      "<script SRC = 'a&amp;b' src=x></script>"
      "<link href=\"h.css\" rel=\"x STYLESHEET\">"
      "<link rel=preload href=\"\">"
      "<link rel=\"icon\" href=i.png>"
      "<script>'<script src=no.js>'</script>"
      "<script src=u.js/>";
  ScanResult s = Scan(page);
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_EQ(s.blocks[0].start_tag_begin, 0u);
  EXPECT_EQ(page.substr(s.blocks[0].start_tag_end, s.blocks[0].end_tag_begin - s.blocks[0].start_tag_end), "{}");
  EXPECT_EQ(s.blocks[0].end_tag_end, page.find("</script>") + 9);
  struct Want {
    std::string value, raw;
    char quote;
  };
  const std::vector<Want> want = {{"a&b", "a&amp;b", '\''}, {"h.css", "h.css", '"'}, {"", "", '"'}, {"u.js/", "u.js/", 0}};
  ASSERT_EQ(s.candidates.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    const Candidate& c = s.candidates[i];
    EXPECT_EQ(c.value, want[i].value);
    EXPECT_EQ(c.raw, want[i].raw);
    EXPECT_EQ(page.substr(c.begin, c.end - c.begin), want[i].raw);
    EXPECT_EQ(c.quote, want[i].quote);
    EXPECT_EQ(page[c.tag_begin], '<');
  }
}

}  // namespace
}  // namespace fernwick::wispruntime
