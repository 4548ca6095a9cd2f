#include "core/data/commit_record/find.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick::commitrecord {
namespace {

// The body text of the page's record, or "(none)".
std::string BodyOf(std::string_view page) {
  auto b = Find(page);
  if (!b) return "(none)";
  return std::string(page.substr(b->BodyStart, b->BodyEnd - b->BodyStart));
}

TEST(FindTest, WhichElementIsTheRecord) {
  struct Case {
    std::string page;
    std::string body;
  } cases[] = {
      {"<div sheet-workbook><script type=\"application/json\" sheet-commit=\"\">{\"v\":2}</script></div>", "{\"v\":2}"},
      {"<SCRIPT Sheet-Commit>{}</SCRIPT >", "{}"},
      {"<script sheet-commit type=\"text/plain\">x</script>", "x"},
      {"<script sheet-commit></script>", ""},
      // The first qualifying start tag wins.
      {"<script sheet-commit>a</script><script sheet-commit>b</script>", "a"},
      // Plain mentions, other elements and other attribute names do not count.
      {"<p>no record here</p>", "(none)"},
      {"<p>sheet-commit in text</p>", "(none)"},
      {"<div sheet-commit>{}</div>", "(none)"},
      {"<script data-sheet-commit>{}</script>", "(none)"},
      {"<script>var s = '<script sheet-commit>{}</script>';</script>", "(none)"},
      {"<!-- <script sheet-commit>{}</script> -->", "(none)"},
      {"<textarea><script sheet-commit>{}</script></textarea>", "(none)"},
      // A record that never closes is none, and no later tag is tried.
      {"<script sheet-commit>{\"v\":2", "(none)"},
      {"<script sheet-commit", "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(BodyOf(c.page), c.body) << c.page;
}

TEST(FindTest, BoundsOfTheRecord) {
  const std::string page = "<p>a</p><script sheet-commit=\"\">{}</script><p>b</p>";
  auto b = Find(page);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, (Bounds{.TagStart = 8, .TagEnd = 43, .BodyStart = 32, .BodyEnd = 34}));
  EXPECT_EQ(page.substr(b->TagStart, b->TagEnd - b->TagStart), "<script sheet-commit=\"\">{}</script>");
}

TEST(FindTest, MentionsAttrIgnoresLetterCase) {
  EXPECT_TRUE(MentionsAttr("xx SHEET-commit"));
  EXPECT_TRUE(MentionsAttr("ssheet-commit"));
  EXPECT_FALSE(MentionsAttr("sheet-commi"));
  EXPECT_FALSE(MentionsAttr("sheet_commit"));
  EXPECT_FALSE(MentionsAttr(""));
}

TEST(WorkbookEndTest, ClosingTagOfTheWorkbook) {
  struct Case {
    std::string page;
    std::string before;  // the page up to the answer, or "(none)"
  } cases[] = {
      {"<div sheet-workbook><div>a</div><div><div>b</div></div></div><div>c</div>",
       "<div sheet-workbook><div>a</div><div><div>b</div></div>"},
      {"<main><section SHEET-WORKBOOK=x>t<section>u</section></section></main>",
       "<main><section SHEET-WORKBOOK=x>t<section>u</section>"},
      // Tags of other names, raw text and comments do not count.
      {"<div sheet-workbook><span></span><!-- </div> --><script>'</div>'</script></div>",
       "<div sheet-workbook><span></span><!-- </div> --><script>'</div>'</script>"},
      // A self-closing tag does not open the workbook.
      {"<div sheet-workbook/><div sheet-workbook>x</div>", "<div sheet-workbook/><div sheet-workbook>x"},
      {"<div sheet-workbook><div>x</div>", "(none)"},
      {"<textarea sheet-workbook>x</textarea>", "(none)"},
      {"<div>x</div>", "(none)"},
  };
  for (const Case& c : cases) {
    auto end = WorkbookEnd(c.page);
    EXPECT_EQ(end ? c.page.substr(0, *end) : "(none)", c.before) << c.page;
  }
}

}  // namespace
}  // namespace fernwick::commitrecord
