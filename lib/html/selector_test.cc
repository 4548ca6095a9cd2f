#include "lib/html/selector.h"

#include <gtest/gtest.h>

#include "lib/html/parse.h"

namespace html {
namespace {

constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html><body>
<div id=main class="box Wide">
  <h2 id=h>Title</h2>
  <ul id=list>
    <li id=l1 class=item lang=en-US>one</li>
    <li id=l2 class="item done" data-state=open type=CHECKBOX>two</li>
    <li id=l3 class=item data-state=Open>three</li>
    <li id=l4 title="a b">four</li>
  </ul>
  <p id=p1>text <a id=a1 href="https://x.test/page.html" rel="nofollow noopener">link</a></p>
  <p id=p2><span id=s1>s</span><em id=e1>e</em><span id=s2>t</span></p>
  <svg id=svg viewBox="0 0 1 1"><rect id=r1 /><foreignObject id=fo><b id=b1>in</b></foreignObject></svg>
  <div id="a:b" class="1x"></div>
  <template><li id=hidden class=item>t</li></template>
</div>
</body></html>)";

class SelectorTest : public ::testing::Test {
 protected:
  void SetUp() override { doc_ = std::move(*Parse(kPage)); }
  // The ids of the matches, space-separated, or "error: ..." for an error.
  std::string Ids(std::string_view sel, const Node* context = nullptr) {
    auto found = QuerySelectorAll(context ? context : doc_->root(), sel);
    if (!found) return "error: " + found.error().message();
    std::string out;
    for (const Node* n : *found) {
      const std::string* id = n->GetAttribute("id");
      if (!out.empty()) out += " ";
      out += id ? *id : "<" + n->tag() + ">";
    }
    return out;
  }
  std::unique_ptr<Document> doc_;
};

TEST_F(SelectorTest, EachConstruct) {
  struct Case {
    std::string_view sel, want;
  };
  const Case cases[] = {
      {"li", "l1 l2 l3 l4"},
      {"LI", "l1 l2 l3 l4"},
      {"ul > *", "l1 l2 l3 l4"},
      {"#l2", "l2"},
      {".item", "l1 l2 l3"},
      {".done.item", "l2"},
      {".wide", ""},  // class names compare exactly in a no-quirks document
      {"[data-state]", "l2 l3"},
      {"[data-state=open]", "l2"},
      {"[data-state='open' i]", "l2 l3"},
      {"[data-state=OPEN I]", "l2 l3"},
      {"[rel~=noopener]", "a1"},
      {"[rel~=noop]", ""},
      {"[lang|=en]", "l1"},
      {"[lang|=en-US]", "l1"},
      {"[href^='https://']", "a1"},
      {"[href$=\".html\"]", "a1"},
      {"[href*=x\\.test]", "a1"},
      {"[title='a b']", "l4"},
      {"li[data-state!=open]", "l1 l3 l4"},
      {"li[data-state!=open i]", "l1 l4"},
      {"[type=checkbox]", ""},
      {"[type=checkbox i]", "l2"},
      {"ul li", "l1 l2 l3 l4"},
      {"div li", "l1 l2 l3 l4"},
      {"#l1 + li", "l2"},
      {"#l1 ~ li", "l2 l3 l4"},
      {"h2 ~ p > a", "a1"},
      {"h2, #l3, h2", "h l3"},
      {"li:not(.item)", "l4"},
      {"li:not(.done, #l1)", "l3 l4"},
      {"p:has(a)", "p1"},
      {"p:has(> span + em)", "p2"},
      {"div:has(> ul li.done)", "main"},
      {"li:has(+ li.done)", "l1"},
      {"li:nth-child(2)", "l2"},
      {"li:nth-child(odd)", "l1 l3"},
      {"li:nth-child(even)", "l2 l4"},
      {"li:nth-child(2n+1)", "l1 l3"},
      {"li:nth-child(-n+2)", "l1 l2"},
      {"li:nth-child( 3n - 1 )", "l2"},
      {"li:nth-child(n)", "l1 l2 l3 l4"},
      {"li:nth-last-child(1)", "l4"},
      {"#p2 span:nth-of-type(2)", "s2"},
      {"#p2 :nth-last-of-type(1)", "e1 s2"},
      {"li:first-child", "l1"},
      {"li:last-child", "l4"},
      {"#p2 span:first-of-type", "s1"},
      {"#p2 span:last-of-type", "s2"},
      {"#p2 :only-of-type", "e1"},
      {"a:only-child", "a1"},
      {":root", "<html>"},
      {"rect", "r1"},
      {"svg > rect", "r1"},
      {"foreignObject b", "b1"},
      {"foreignobject", ""},
      {"[viewBox]", "svg"},
      {"#a\\:b", "a:b"},
      {".\\31 x", "a:b"},
      {"#\\6c 1", "l1"},
      {"[id=\"l\\31\"]", "l1"},
      {"*:has(#hidden)", ""},  // template contents are not searched
  };
  for (const auto& c : cases) EXPECT_EQ(Ids(c.sel), c.want) << c.sel;
}

TEST_F(SelectorTest, Errors) {
  struct Case {
    std::string_view sel, want;
  };
  const Case cases[] = {
      {"", "expected a selector at offset 0"},
      {"a,", "expected a selector at offset 2"},
      {"a, , b", "expected a selector, found \",\" at offset 3"},
      {"a!b", "unexpected \"!\" at offset 1"},
      {"a:hover", "unsupported pseudo-class \":hover\" at offset 1"},
      {"a::before", "pseudo-elements are not supported at offset 2"},
      {"[a", "unterminated attribute test at offset 2"},
      {"[a=1]", "expected an attribute value (a name or a quoted string) at offset 3"},
      {"[a#=b]", "unknown attribute operator \"#\" at offset 2"},
      {"[a=b x]", "unknown attribute flag \"x\" at offset 5"},
      {"[a='b]", "unterminated string at offset 6"},
      {"li:nth-child(2n+)", "invalid argument of :nth-child at offset 13"},
      {"li:nth-child(2 n)", "invalid argument of :nth-child at offset 13"},
      {":not(a", "missing \")\" at offset 6"},
      {":first-child(1)", ":first-child takes no argument at offset 13"},
      {"svg|rect", "namespace prefixes are not supported at offset 3"},
      {"#1a", "expected a name after \"#\" at offset 1"},
      {"/* c */ a", "expected a selector, found \"/\" at offset 0"},
  };
  for (const auto& c : cases) {
    auto s = Selector::Parse(c.sel);
    ASSERT_FALSE(s.has_value()) << c.sel;
    EXPECT_EQ(s.error().message(), "html: selector: " + std::string(c.want)) << c.sel;
    EXPECT_EQ(s.error().code(), base::kInvalid);
  }
}

TEST_F(SelectorTest, ContextMatchesAndClosest) {
  Node* list = *QuerySelector(doc_->root(), "#list");
  EXPECT_EQ(Ids("li", list), "l1 l2 l3 l4");
  EXPECT_EQ(Ids("ul li", list), "l1 l2 l3 l4");  // ancestors outside the context still count
  EXPECT_EQ(Ids("#list", list), "");              // never the context itself
  Node* l2 = *QuerySelector(doc_->root(), "#l2");
  EXPECT_TRUE(*Matches(l2, "ul > .done"));
  EXPECT_FALSE(*Matches(l2, "ol > .done"));
  EXPECT_EQ(*Closest(l2, "div"), *QuerySelector(doc_->root(), "#main"));
  EXPECT_EQ(*Closest(l2, "li"), l2);
  EXPECT_EQ(*Closest(l2, "table"), nullptr);
  auto compiled = Selector::Parse("li.item");
  ASSERT_TRUE(compiled.has_value());
  EXPECT_EQ(compiled->QueryFirst(doc_->root()), *QuerySelector(doc_->root(), "#l1"));
  EXPECT_EQ(compiled->text(), "li.item");
}

TEST(Selector, QuirksModeFoldsClassAndId) {
  auto doc = std::move(*Parse("<p id=Main class=Box>x</p>"));
  ASSERT_EQ(doc->quirks_mode(), QuirksMode::kQuirks);
  EXPECT_EQ((*QuerySelectorAll(doc->root(), ".box")).size(), 1u);
  EXPECT_EQ((*QuerySelectorAll(doc->root(), "#main")).size(), 1u);
}

}  // namespace
}  // namespace html
