#include "lib/html/selector.h"

#include <gtest/gtest.h>

#include "lib/html/parse.h"
#include "lib/html/selector_testgen.h"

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
  <svg id=svg viewBox="0 0 1 1"><rect id=r1 type=Big /><foreignObject id=fo><b id=b1>in</b></foreignObject></svg>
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
      // HTML's case-insensitive attributes fold on HTML elements unless "s"
      // says otherwise; other attributes and foreign elements compare exactly.
      {"[type=checkbox]", "l2"},
      {"[type=checkbox i]", "l2"},
      {"[type=checkbox s]", ""},
      {"[type=CHECKBOX s]", "l2"},
      {"[TYPE^=check]", "l2"},
      {"[lang|=EN]", "l1"},
      {"[lang=EN-us]", "l1"},
      {"[rel~=NOOPENER]", "a1"},
      {"[rel*=OPEN]", "a1"},
      {"li[type!=checkbox]", "l1 l3 l4"},
      {"[data-state=OPEN]", ""},
      {"[type=big]", ""},
      {"[type=Big]", "r1"},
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
      {"p:not(:has(a))", "p2"},
      {"li:has(~ li[title])", "l1 l2 l3"},
      {"h2:has(~ p em)", "h"},
      {"h2:has(~ p > em, + ul)", "h"},
      {"ul:has(> li > li)", ""},
      {"div:has(p > a)", "main"},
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
      {"p:has(:has(a))", ":has() cannot be used inside :has() at offset 6"},
      {"p:has(> b:not(:has(a)))", ":has() cannot be used inside :has() at offset 14"},
      {":has(a, :is(b))", "unsupported pseudo-class \":is\" at offset 8"},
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

// The engine against the plain reference matcher on generated pages: every
// query, and Matches with and without a shared cache, on every element.
TEST(Selector, AgreesWithReferenceOnGeneratedPages) {
  testing::Source src(20261217);
  testing::RefMatcher ref;
  int compared = 0;
  for (int page = 0; page < 60; page++) {
    std::string markup = testing::PageGen(&src).Page(20 + src.Below(60));
    auto doc = std::move(*Parse(markup));
    std::vector<const Node*> elements = testing::RefMatcher::Elements(doc->root());
    for (int k = 0; k < 40; k++) {
      testing::RefList tree = testing::SelectorGen(&src).List();
      std::string text = testing::Write(tree);
      auto sel = Selector::Parse(text);
      ASSERT_TRUE(sel.has_value()) << text << ": " << sel.error().message();
      std::vector<const Node*> want = ref.All(tree, doc->root());
      std::vector<Node*> got = sel->QueryAll(doc->root());
      ASSERT_EQ(std::vector<const Node*>(got.begin(), got.end()), want) << text << "\n" << markup;
      MatchCache cache;
      for (const Node* el : elements) {
        bool expect = std::find(want.begin(), want.end(), el) != want.end();
        ASSERT_EQ(sel->Matches(el, &cache), expect) << text;
        ASSERT_EQ(sel->Matches(el), expect) << text;
      }
      compared++;
    }
  }
  EXPECT_EQ(compared, 60 * 40);
}

// Shapes that used to cost the square of the page: long sibling runs and
// deep nesting, checked against counts worked out by hand.
TEST(Selector, LongRunsAndDeepNesting) {
  std::string rows = "<!DOCTYPE html><table>";
  for (int i = 1; i <= 3000; i++) rows += i % 1000 == 0 ? "<tr class=x><td>" : "<tr><td>";
  rows += "</table>";
  auto table = std::move(*Parse(rows));
  auto count = [&](const Document& d, std::string_view sel) { return (*QuerySelectorAll(d.root(), sel)).size(); };
  EXPECT_EQ(count(*table, "tr:nth-child(2n)"), 1500u);
  EXPECT_EQ(count(*table, "tr:nth-last-child(3n+1)"), 1000u);
  EXPECT_EQ(count(*table, "tr:last-of-type"), 1u);
  EXPECT_EQ(count(*table, "tr:has(~ tr.x)"), 2999u);
  EXPECT_EQ(count(*table, "tr.x ~ tr"), 2000u);
  EXPECT_EQ(count(*table, "tr.x + tr"), 2u);
  EXPECT_EQ(count(*table, "tbody:has(> tr.x:nth-child(1000))"), 1u);

  std::string deep = "<!DOCTYPE html><section>";
  for (int i = 0; i < 400; i++) deep += "<div>";
  auto nested = std::move(*Parse(deep));
  EXPECT_EQ(count(*nested, "section div div div"), 398u);
  EXPECT_EQ(count(*nested, "section > div div > div"), 398u);
  EXPECT_EQ(count(*nested, "div:has(div div div)"), 397u);
  EXPECT_EQ(count(*nested, "div:not(section > div) div"), 399u - 1u);
  // An edit after a query is seen by the next one.
  Node* first = *QuerySelector(nested->root(), "section > div");
  first->parent()->PrependChild(nested->CreateElement("p"));
  EXPECT_EQ(count(*nested, "section > div:nth-child(2)"), 1u);
}

// [a*=v] on a 1 MB value with a 1 KB pattern that almost matches at every
// offset: found only where it ends, exactly or with its letters folded.
TEST(Selector, ContainsOnALongValue) {
  const std::string pattern = std::string(1023, 'a') + "B";
  const std::string near_miss(1 << 20, 'a');
  struct Case {
    std::string value;
    std::string_view flag;
    bool match;
  };
  const Case cases[] = {
      {near_miss, "", false},
      {near_miss, " i", false},
      {near_miss + "B", "", true},
      {near_miss + "b", "", false},
      {near_miss + "b", " i", true},
      {std::string(1 << 20, 'A') + "b", " i", true},
      {near_miss + "{", " i", false},
  };
  for (const Case& c : cases) {
    auto doc = std::move(*Parse("<!DOCTYPE html><p>x</p>"));
    Node* p = *QuerySelector(doc->root(), "p");
    p->SetAttribute("data-v", c.value);
    std::string sel = "[data-v*=\"" + pattern + "\"" + std::string(c.flag) + "]";
    auto found = QuerySelectorAll(doc->root(), sel);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_EQ(found->size(), c.match ? 1u : 0u) << c.value.substr(c.value.size() - 2) << c.flag;
  }
}

TEST(Selector, LooksOnlyUpOnlyWithoutSiblingsOrDescendants) {
  struct Case {
    const char* selector;
    bool only_up;
  };
  const Case cases[] = {
      {"li", true},
      {"#todos > li.item[data-id]", true},
      {"ul li, :root body p:not(.x, [hidden])", true},
      {"li + li", false},
      {"li ~ li", false},
      {"li:first-child", false},
      {"li:nth-of-type(2n)", false},
      {"li:not(:last-child)", false},
      {"ul:has(li)", false},
      {"p, li:only-child", false},
  };
  for (const Case& c : cases) {
    auto s = Selector::Parse(c.selector);
    ASSERT_TRUE(s) << c.selector;
    EXPECT_EQ(s->LooksOnlyUp(), c.only_up) << c.selector;
  }
}

// Whether a start tag may match is answered alike from its token and from
// its plain reading, and an element of a tag answered false does not match.
TEST(Selector, StartTagsMayMatchAlikeFromTokensAndPlainTags) {
  const char* selectors[] = {"p",         "#total",     ".a",          "[data-x]",   "div#x.y", "ul > li.item",
                             "P",         "[href=a]",   "a, #b",       "*",          ":not(p)", "[a!=b]",
                             "#TOTAL",    "[data-x=\"1\"]", "section .a b", ":root",     "my-el",   "[class~=a]",
                             "li, .a",    "#a, [b]",    "[*|data-x]",  "div:not(.a)", "p#x, *"};
  const char* tags[] = {"<p>",          "<p id=total>",   "<div id=x class=y>", "<a href=a data-x>",
                        "<p id='TOTAL'>", "<p id=\"a&amp;b\">", "<b class>",         "<li class=\"item a\">",
                        "<my-el data-x=1/>", "<p id=b a=b>",  "<html>",             "<section idx=total>",
                        "<div>",             "<my-el>",       "<li>",               "<a/>"};
  int taken = 0;
  for (const char* sel : selectors) {
    auto s = Selector::Parse(sel);
    ASSERT_TRUE(s) << sel;
    for (const char* tag : tags) {
      const std::string_view in = tag;
      PlainTag plain;
      ASSERT_TRUE(ReadPlainTag(in, 0, &plain)) << tag;
      Tokenizer tz(in);
      tz.set_skim(true);
      Token token;
      ASSERT_TRUE(tz.Next(&token));
      const bool may = s->MayMatchStartTag(token, in);
      EXPECT_EQ(s->MayMatchStartTag(plain, in), may) << sel << " " << tag;
      taken += may;
      if (!may) {
        auto doc = Parse(std::string(tag));
        ASSERT_TRUE(doc);
        EXPECT_TRUE(s->QueryAll((*doc)->root()).empty() || std::string_view(tag) == "<html>") << sel << " " << tag;
      }
    }
  }
  EXPECT_GT(taken, 0);
}

}  // namespace
}  // namespace html
