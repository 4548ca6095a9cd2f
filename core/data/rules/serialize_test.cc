#include "core/data/rules/serialize.h"

#include <gtest/gtest.h>

#include "core/data/rules/find.h"

namespace fernwick::dataapi {
namespace {

html::Node* One(Document& doc, std::string_view sel) {
  auto r = Find(doc.Root(), sel);
  EXPECT_TRUE(r.has_value() && !r->empty()) << sel;
  return r.has_value() && !r->empty() ? (*r)[0] : doc.Root();
}

TEST(SerializeTest, Escaping) {
  auto doc = ParseBytes("<p id=p title='a&lt;b&quot;c&nbsp;d&#13;'>1 &lt; 2 &amp; \"3\" &gt;&nbsp;&#13;</p>");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(OuterHTML(*doc, One(*doc, "#p")),
            "<p id=\"p\" title=\"a<b&quot;c&nbsp;d&#13;\">1 &lt; 2 &amp; \"3\" &gt;&nbsp;&#13;</p>");
}

TEST(SerializeTest, RawTextVoidsAndForeignElements) {
  auto doc = ParseBytes(
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
      "<body><script id=s>a < b && c</script><iframe>x<y</iframe><br><img src=a alt><input disabled>"
      "<svg><link href=x></link></svg><div id=d><p>a<span no-data>b</span>c</p></div><div editor-ui id=n>z</div>");
  ASSERT_TRUE(doc.has_value());
  std::string page = OuterHTML(*doc, doc->Root());
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html><html><head></head><body>")) << page;
  EXPECT_NE(page.find("<script id=\"s\">a < b && c</script><iframe>x<y</iframe><br><img src=\"a\" alt=\"\">"
                      "<input disabled=\"\"><svg><link href=\"x\"></link></svg>"),
            std::string::npos)
      << page;
  html::Node* script = One(*doc, "#s");
  EXPECT_EQ(InnerHTML(*doc, script), "a < b && c");
  EXPECT_EQ(OuterHTML(*doc, script->first_child()), "a < b && c");
  html::Node* d = One(*doc, "#d");
  EXPECT_EQ(InnerHTML(*doc, d), "<p>a<span no-data=\"\">b</span>c</p>");
  EXPECT_EQ(ContentInnerHTML(*doc, d), "<p>ac</p>");
  EXPECT_FALSE(doc->render_skip);
  html::Node* n = (*Find(doc->Root(), "div", FindOptions{}))[0]->next_sibling();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(ContentInnerHTML(*doc, n), "");
}

}  // namespace
}  // namespace fernwick::dataapi
