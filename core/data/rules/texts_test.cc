#include "core/data/rules/texts.h"

#include <gtest/gtest.h>

#include "core/data/rules/document.h"
#include "core/data/rules/find.h"

namespace fernwick::dataapi {
namespace {

TEST(TextsTest, NoDataRegionsLeaveContentText) {
  auto doc = ParseBytes(
      "<div id=r>a<span no-data>1</span>b<span editor-ui>2</span>c<span wisp='x no-data'>3</span>"
      "d<span wisp='no-datax'>4</span><script>s</script><!--c--></div>");
  ASSERT_TRUE(doc.has_value());
  html::Node* r = (*Find(doc->Root(), "#r"))[0];
  EXPECT_EQ(TextContent(r), "a1b2c3d4s");
  EXPECT_EQ(ContentText(r), "abcd4s");
  EXPECT_TRUE(HasNoDataDescendant(r));
  EXPECT_FALSE(IsNoData(r));
  html::Node* nd = r->first_child()->next_sibling();
  EXPECT_TRUE(IsNoData(nd));
  EXPECT_EQ(ContentText(nd), "");
  EXPECT_EQ(TextContent(nd), "1");
}

TEST(TextsTest, TrimsScriptWhiteSpace) {
  EXPECT_EQ(TrimJS("\xC2\xA0 x y\xE2\x80\xA8"), "x y");
  EXPECT_EQ(TrimJS("\xE2\x80\x8Bx\xE2\x80\x8B"), "\xE2\x80\x8Bx\xE2\x80\x8B");  // U+200B stays
  EXPECT_EQ(TrimJS("\xEF\xBB\xBF\t\n\v\f\r x \xE3\x80\x80"), "x");
  EXPECT_EQ(TrimJS(" \xC2"), "\xC2");  // a cut sequence is no space
  for (char32_t c : {0x9, 0xD, 0x20, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF}) {
    EXPECT_TRUE(IsJSSpace(c)) << static_cast<int>(c);
  }
  for (char32_t c : {0x8, 0xE, 0x85, 0x180E, 0x200B, 0x200C}) EXPECT_FALSE(IsJSSpace(c)) << static_cast<int>(c);
}

TEST(TextsTest, CountedChildrenSkipNoData) {
  auto doc = ParseBytes("<ul id=l><li no-data>bar</li>text<li>1</li><!--x--><li>2</li><li>3</li></ul>");
  ASSERT_TRUE(doc.has_value());
  auto kids = AdapterChildren((*Find(doc->Root(), "#l"))[0]);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(TextContent(kids[0]), "1");
  EXPECT_EQ(TextContent(kids[2]), "3");
  EXPECT_TRUE(AdapterChildren(doc->Root()).empty());
}

}  // namespace
}  // namespace fernwick::dataapi
