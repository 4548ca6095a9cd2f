#include "core/data/rules/document.h"

#include <gtest/gtest.h>

#include "core/data/rules/find.h"
#include "core/data/rules/serialize.h"

namespace fernwick::dataapi {
namespace {

Document Parse(std::string_view page) {
  auto doc = ParseBytes(page);
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

std::vector<html::Node*> FindAll(Document& doc, std::string_view sel) {
  auto r = Find(doc.Root(), sel);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r.value_or(std::vector<html::Node*>{});
}

std::string AttrNames(const html::Node* n) {
  std::string out;
  for (const html::Attribute& a : n->attributes()) out += a.key + " ";
  return out;
}

TEST(ParseBytesTest, ByteOrderMarkIsSetAside) {
  std::string page = "<p title=x>a</p>";
  Document with = Parse(std::string(kByteOrderMark) + page);
  Document without = Parse(page);
  EXPECT_EQ(OuterHTML(with, with.Root()), OuterHTML(without, without.Root()));
  EXPECT_EQ(FindAll(with, "p")[0]->start_tag().begin, FindAll(without, "p")[0]->start_tag().begin);
}

TEST(ParseBytesTest, FormattingElementsTakeTheFirstSourceOrder) {
  // The key of both tags is the same set of names; the first tag's order wins.
  Document doc = Parse("<b title='x' class='y'>1</b><b class='p' title='q'>2</b><div class=a id=b>3</div>");
  auto bs = FindAll(doc, "b");
  ASSERT_EQ(bs.size(), 2u);
  EXPECT_EQ(AttrNames(bs[0]), "title class ");
  EXPECT_EQ(AttrNames(bs[1]), "title class ");
  EXPECT_EQ(bs[1]->attributes()[0].value, "q");
  EXPECT_EQ(AttrNames(FindAll(doc, "div")[0]), "class id ");
}

TEST(ParseBytesTest, AttributeOrderTable) {
  EXPECT_EQ(AttrOrderKey("em", {"id", "data-a"}), std::string("em\0data-a\0id", 12));
  auto table = SourceAttrOrder(
      "<em data-a='1' data-a='2' id='z'></em><script>'<i b=1 a=2>'</script><style><u x=1 y=2></style><a href=1>");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.begin()->second, (std::vector<std::string>{"data-a", "id"}));
}

TEST(ParseBytesTest, TemplateContentsAreKeptApart) {
  Document doc = Parse("<template id=t><p class='row'>x</p><p>y</p></template><template id=e></template>");
  auto ts = FindAll(doc, "template");
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(ts[0]->first_child(), nullptr);
  ASSERT_EQ(doc.TemplateChildren(ts[0]).size(), 2u);
  EXPECT_EQ(doc.TemplateChildren(ts[0])[0]->tag(), "p");
  EXPECT_TRUE(doc.TemplateChildren(ts[1]).empty());
  EXPECT_TRUE(FindAll(doc, "p").empty());
  EXPECT_TRUE(FindAll(doc, ".row").empty());
  EXPECT_EQ(OuterHTML(doc, ts[0]), "<template id=\"t\"><p class=\"row\">x</p><p>y</p></template>");
}

TEST(ParseBytesTest, NoscriptIsRawText) {
  Document doc = Parse("<body><noscript><p>x</p></noscript>");
  EXPECT_TRUE(FindAll(doc, "p").empty());
  EXPECT_EQ(InnerHTML(doc, FindAll(doc, "noscript")[0]), "<p>x</p>");
}

}  // namespace
}  // namespace fernwick::dataapi
