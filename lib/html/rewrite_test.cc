#include "lib/html/rewrite.h"

#include <gtest/gtest.h>

#include "lib/html/parse.h"
#include "lib/html/selector.h"
#include "lib/html/test_corpus.h"

namespace html {
namespace {

TEST(Rewrite, SetAttribute) {
  struct Case {
    std::string_view in, name, value, want;
  };
  const Case cases[] = {
      {"x<a href='old' id=1>t</a>", "href", "new", "x<a href=\"new\" id=1>t</a>"},
      {"x<a href=old id=1>", "href", "a\"b&c", "x<a href=\"a&quot;b&amp;c\" id=1>"},
      {"x<a disabled id=1>", "disabled", "yes", "x<a disabled=\"yes\" id=1>"},
      {"x<a b=>", "b", "v", "x<a b=\"v\">"},
      {"x<a b= >", "c", "v", "x<a b= \"\" c=\"v\">"},
      {"x<a id=1>", "src", "s", "x<a id=1 src=\"s\">"},
      {"x<br/>", "class", "c", "x<br class=\"c\"/>"},
      {"x<a b=c/>", "d", "e", "x<a b=c/ d=\"e\">"},
      {"x<A HREF=1 href=2>", "href", "3", "x<A HREF=\"3\" href=2>"},
      {"x<a\n  data-x = 'p'\n>", "data-x", "q", "x<a\n  data-x = \"q\"\n>"},
  };
  for (const auto& c : cases) {
    auto out = SetTagAttribute(c.in, 1, c.name, c.value);
    ASSERT_TRUE(out.has_value()) << c.in;
    EXPECT_EQ(*out, c.want) << c.in;
  }
  EXPECT_FALSE(SetTagAttribute("x<a>", 0, "b", "c").has_value());  // offset 0 is text
  EXPECT_FALSE(SetTagAttribute("x<a>", 1, "B", "c").has_value());
  EXPECT_FALSE(SetTagAttribute("x<a>", 1, "a b", "c").has_value());
  EXPECT_FALSE(SetTagAttribute("x<a>", 9, "b", "c").has_value());
}

TEST(Rewrite, RemoveAttribute) {
  struct Case {
    std::string_view in, name, want;
  };
  const Case cases[] = {
      {"<a href='x' id=1>", "href", "<a id=1>"},
      {"<a id=1 href=\"x\">", "href", "<a id=1>"},
      {"<a id=1\n  hidden\n>", "hidden", "<a id=1\n>"},
      {"<a x=1 x=2 y>", "x", "<a y>"},
      {"<a/b>", "b", "<a/ >"},
      {"<a id=1>", "href", "<a id=1>"},
      {"<a id=\"1\"href=2>", "href", "<a id=\"1\">"},
      // The neighbours keep their bytes and their meaning.
      {"<img src=a.png hidden/>", "hidden", "<img src=a.png />"},
      {"<img src=a.png\thidden x=1/>", "hidden", "<img src=a.png x=1/>"},
      {"<img src=a.png hidden hidden/>", "hidden", "<img src=a.png />"},
      {"<img src=a.png hidden>", "hidden", "<img src=a.png>"},
      {"<img hidden/>", "hidden", "<img/>"},
      {"<img alt hidden/>", "hidden", "<img alt/>"},
      {"<a b=1 c=\"2\"d>", "c", "<a b=1 d>"},
      {"<a c=\"2\"d>", "c", "<a d>"},
      {"<a c='2'd>", "c", "<a d>"},
      {"<a b c='2'd>", "c", "<a b d>"},
      {"<a b='1'c='2'd>", "c", "<a b='1'd>"},
      {"<a t=\"x>y\" c='/' d=e/f>", "c", "<a t=\"x>y\" d=e/f>"},
      {"<a t=x/ c>", "c", "<a t=x/ >"},
      {"<a/ c>", "c", "<a/ >"},
      {"<a / c/>", "c", "<a //>"},
      {"<p b href=\"x\"=c d>", "href", "<p b /=c d>"},
      {"<p href=\"x\"=c>", "href", "<p =c>"},
      {"<p b c=1 =d>", "c", "<p b / =d>"},
  };
  for (const auto& c : cases) {
    auto out = RemoveTagAttribute(c.in, 0, c.name);
    ASSERT_TRUE(out.has_value()) << c.in;
    EXPECT_EQ(*out, c.want) << c.in;
    // The tag reads as before, less the attribute.
    Token before = Tokenize(c.in)[0], after = Tokenize(*out)[0];
    std::erase_if(before.attrs, [&](const TokenAttribute& a) { return a.name == c.name; });
    EXPECT_EQ(after.self_closing, before.self_closing) << c.in;
    ASSERT_EQ(after.attrs.size(), before.attrs.size()) << c.in;
    for (size_t i = 0; i < after.attrs.size(); i++) {
      EXPECT_EQ(after.attrs[i].name, before.attrs[i].name) << c.in;
      EXPECT_EQ(after.attrs[i].value, before.attrs[i].value) << c.in;
    }
  }
}

TEST(Rewrite, Edits) {
  EXPECT_EQ(*ApplyEdits("abcdef", {{{4, 5}, "E"}, {{0, 1}, "A"}, {{2, 2}, "+"}}), "Ab+cdEf");
  EXPECT_FALSE(ApplyEdits("abcdef", {{{0, 3}, ""}, {{2, 4}, ""}}).has_value());
  EXPECT_FALSE(ApplyEdits("abc", {{{2, 4}, ""}}).has_value());
  EXPECT_EQ(ReplaceSpan("abc", {1, 2}, "XYZ"), "aXYZc");
}

// On every corpus page: setting an attribute on each parsed element's start
// tag changes only that tag, and a second tokenization reads the new value.
TEST(Rewrite, TouchesOnlyTheTagOnCorpus) {
  size_t done = 0;
  for (const auto& [name, page] : testing::CorpusPages()) {
    auto doc = Parse(page);
    ASSERT_TRUE(doc.has_value());
    auto all = *QuerySelectorAll((*doc)->root(), "*");
    for (size_t i = 0; i < all.size(); i += 7) {
      Span tag = all[i]->start_tag();
      if (tag == kNoSpan) continue;
      auto edit = SetAttributeEdit(page, tag.begin, "data-fw", "v&\"1");
      ASSERT_TRUE(edit.has_value()) << name << " at " << tag.begin;
      ASSERT_GE(edit->span.begin, tag.begin);
      ASSERT_LE(edit->span.end, tag.end);
      std::string out = ReplaceSpan(page, edit->span, edit->text);
      Tokenizer tz(std::string_view(out).substr(tag.begin));
      Token t;
      ASSERT_TRUE(tz.Next(&t));
      ASSERT_NE(t.Attr("data-fw"), nullptr) << name;
      EXPECT_EQ(t.Attr("data-fw")->value, "v&\"1");
      EXPECT_EQ(out.substr(0, tag.begin), page.substr(0, tag.begin));
      EXPECT_EQ(out.substr(tag.begin + t.span.size()), page.substr(tag.end)) << name;
      auto removed = RemoveTagAttribute(out, tag.begin, "data-fw");
      ASSERT_TRUE(removed.has_value());
      // Taking an added attribute out again gives the page back, unless white
      // space stood before the point where it was added (that goes with it).
      bool added = edit->span.size() == 0 && edit->text.starts_with(" ");
      if (added && page[edit->span.begin - 1] != ' ' && page[edit->span.begin - 1] != '\n') {
        EXPECT_EQ(*removed, page);
      }
      Tokenizer again(std::string_view(*removed).substr(tag.begin));
      ASSERT_TRUE(again.Next(&t));
      EXPECT_EQ(t.Attr("data-fw"), nullptr);
      done++;
    }
  }
  EXPECT_GT(done, 20u);
}

}  // namespace
}  // namespace html
