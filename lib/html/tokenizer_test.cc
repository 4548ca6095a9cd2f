#include "lib/html/tokenizer.h"

#include <gtest/gtest.h>

#include "lib/html/dom.h"
#include "lib/html/entities.h"
#include "lib/html/parse.h"
#include "lib/html/test_corpus.h"

namespace html {
namespace {

// A compact picture of a token stream: "S:name", "E:name", "T:data", "C:data",
// "D:name", "X:data" (CDATA), "-" (skipped).
std::string Picture(std::string_view input) {
  std::string out;
  for (const Token& t : Tokenize(input)) {
    if (!out.empty()) out += " | ";
    switch (t.type) {
      case TokenType::kStartTag:
        out += "S:" + t.name;
        for (const auto& a : t.attrs) out += " " + a.name + (a.has_value ? "=" + a.value : "");
        if (t.self_closing) out += " /";
        break;
      case TokenType::kEndTag:
        out += "E:" + t.name;
        break;
      case TokenType::kText:
        out += "T:" + t.data;
        break;
      case TokenType::kComment:
        out += "C:" + t.data;
        break;
      case TokenType::kDoctype:
        out += "D:" + t.name;
        break;
      case TokenType::kCData:
        out += "X:" + t.data;
        break;
      case TokenType::kSkipped:
        out += "-";
        break;
    }
  }
  return out;
}

TEST(Tokenizer, TokenStreams) {
  struct Case {
    std::string_view input, want;
  };
  const Case cases[] = {
      {"<p class=a>x</p>", "S:p class=a | T:x | E:p"},
      {"<DIV ID='X' Data-A=\"1\">", "S:div id=X data-a=1"},
      {"<br/><a b/>", "S:br / | S:a b /"},
      {"<a b=c/>", "S:a b=c/"},
      {"<a =x>", "S:a =x"},
      {"<a b c=>", "S:a b c="},
      {"a < b <3 <", "T:a < b <3 <"},
      {"</>x</ y>", "- | T:x | C: y"},
      {"<!--a-->b<!---->c<!-->d<!--->e", "C:a | T:b | C: | T:c | C: | T:d | C: | T:e"},
      {"<!--a--!>b<!--x--y-->", "C:a | T:b | C:x--y"},
      {"<!--a-", "C:a"},
      {"<?xml v?><!x>", "C:?xml v? | C:x"},
      {"<!DOCTYPE html><!doctype HTML PUBLIC \"a\" 'b'>", "D:html | D:html"},
      {"<![CDATA[x]]>", "C:[CDATA[x]]"},
      {"<script><!-- <script> </script> --></script>x", "S:script | T:<!-- <script> </script> --> | E:script | T:x"},
      {"<script>a</scriptx></script >", "S:script | T:a</scriptx> | E:script"},
      {"<script><!--</script>", "S:script | T:<!-- | E:script"},
      {"<style>a<b>&amp;</style>", "S:style | T:a<b>&amp; | E:style"},
      {"<title>a<b>&amp;</title>", "S:title | T:a<b>& | E:title"},
      {"<textarea></TEXTAREA>", "S:textarea | E:textarea"},
      {"<noscript><p></noscript>", "S:noscript | T:<p> | E:noscript"},
      {"<xmp><i></xmp><iframe><i></iframe>", "S:xmp | T:<i> | E:xmp | S:iframe | T:<i> | E:iframe"},
      {"<plaintext></plaintext><p>", "S:plaintext | T:</plaintext><p>"},
      {"<script/>x</script>", "S:script / | T:x | E:script"},
      {"a\r\nb\rc", "T:a\nb\nc"},
      {"<a b='1", "-"},
      {"<a", "-"},
      {"x<a b", "T:x | -"},
  };
  for (const auto& c : cases) EXPECT_EQ(Picture(c.input), c.want) << c.input;
}

TEST(Tokenizer, AttributeSpansAndFlags) {
  std::string in = "<a href = \"x&amp;y\" b='' c=d e f=1 href=2>";
  auto toks = Tokenize(in);
  ASSERT_EQ(toks.size(), 1u);
  const auto& at = toks[0].attrs;
  ASSERT_EQ(at.size(), 6u);
  auto raw = [&](Span s) { return in.substr(s.begin, s.size()); };
  EXPECT_EQ(raw(at[0].name_span), "href");
  EXPECT_EQ(raw(at[0].value_span), "x&amp;y");
  EXPECT_EQ(at[0].value, "x&y");
  EXPECT_EQ(at[0].quote, '"');
  EXPECT_EQ(at[1].quote, '\'');
  EXPECT_TRUE(at[1].has_value);
  EXPECT_EQ(raw(at[2].value_span), "d");
  EXPECT_EQ(at[2].quote, 0);
  EXPECT_FALSE(at[3].has_value);
  EXPECT_EQ(at[3].value_span, (Span{at[3].name_span.end, at[3].name_span.end}));
  EXPECT_FALSE(at[4].duplicate);
  EXPECT_TRUE(at[5].duplicate);
  EXPECT_EQ(toks[0].Attr("href")->value, "x&y");

  // Past the first few attributes repeated names are still found.
  std::string many = "<a";
  for (int i = 0; i < 40; i++) many += " n" + std::to_string(i % 30);
  auto big = Tokenize(many + ">");
  ASSERT_EQ(big[0].attrs.size(), 40u);
  for (int i = 0; i < 40; i++) EXPECT_EQ(big[0].attrs[i].duplicate, i >= 30) << i;
}

TEST(Tokenizer, CharacterReferences) {
  struct Case {
    std::string_view in;
    bool attribute;
    std::string_view want;
  };
  const Case cases[] = {
      {"&amp;&lt;&gt;&quot;&apos;", false, "&<>\"'"},
      {"&#65;&#x41;&#X41", false, "AAA"},
      {"&#0;&#xD800;&#x110000;&#99999999999;", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#128;&#x9F;&#x81;", false, "\xE2\x82\xAC\xC5\xB8\xC2\x81"},
      {"&notin;&notit;&not", false, "\xE2\x88\x89\xC2\xACit;\xC2\xAC"},
      {"&copy=1&copy;", true, "&copy=1\xC2\xA9"},
      {"&copyx &copy", true, "&copyx \xC2\xA9"},
      {"&copyx", false, "\xC2\xA9x"},
      {"&unknown; &# &#x; & &;", false, "&unknown; &# &#x; & &;"},
      {"&NotEqualTilde;&CounterClockwiseContourIntegral;", false, "\xE2\x89\x82\xCC\xB8\xE2\x88\xB3"},
      {"&AMP&amp", false, "&&"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeEntities(c.in, c.attribute), c.want) << c.in;
  EXPECT_EQ(kNamedEntityCount, 2231u);
  for (size_t i = 1; i < kNamedEntityCount; i++) {
    ASSERT_LT(std::string_view(kNamedEntities[i - 1].name), std::string_view(kNamedEntities[i].name));
  }
  EXPECT_STREQ(LookupEntity("nbsp;"), "\xC2\xA0");
  EXPECT_EQ(LookupEntity("nbs"), nullptr);
}

TEST(Tokenizer, FragmentModeStartsInsideContext) {
  auto picture = [](std::string_view in, std::string_view ctx) {
    Tokenizer tz = Tokenizer::Fragment(in, ctx);
    std::string out;
    Token t;
    while (tz.Next(&t)) out += std::to_string(static_cast<int>(t.type)) + ":" + (t.name.empty() ? t.data : t.name) + ";";
    return out;
  };
  EXPECT_EQ(picture("a<b></script><i>", "script"), "0:a<b>;2:script;1:i;");
  EXPECT_EQ(picture("&amp;<b></TITLE>", "title"), "0:&<b>;2:title;");
  EXPECT_EQ(picture("<b>", "div"), "1:b;");
  EXPECT_EQ(picture("<b>", ""), "1:b;");
}

TEST(Tokenizer, ForeignContentReadsCData) {
  Tokenizer tz("<![CDATA[a<b]]><style><i></style>");
  tz.set_foreign(true);
  Token t;
  ASSERT_TRUE(tz.Next(&t));
  EXPECT_EQ(t.type, TokenType::kCData);
  EXPECT_EQ(t.data, "a<b");
  ASSERT_TRUE(tz.Next(&t));
  EXPECT_EQ(t.name, "style");
  ASSERT_TRUE(tz.Next(&t));
  EXPECT_EQ(t.type, TokenType::kStartTag);  // no raw text in foreign content
  EXPECT_EQ(t.name, "i");
}

// Every input of the corpus, and every prefix of the hand-made ones: the spans
// tile the input.
TEST(Tokenizer, SpansTileEveryInput) {
  auto check = [](std::string_view in, const std::string& what) {
    size_t at = 0;
    Tokenizer tz(in);
    Token t;
    while (tz.Next(&t)) {
      ASSERT_EQ(t.span.begin, at) << what;
      ASSERT_GT(t.span.end, t.span.begin) << what;
      for (const auto& a : t.attrs) {
        ASSERT_GE(a.name_span.begin, t.span.begin);
        ASSERT_LE(a.value_span.end, t.span.end);
      }
      at = t.span.end;
    }
    ASSERT_EQ(at, in.size()) << what;
  };
  for (const auto& [name, page] : testing::CorpusPages()) {
    check(page, name);
    if (page.size() < 5000) {
      for (size_t n = 0; n < page.size(); n++) check(std::string_view(page).substr(0, n), name + " prefix");
    }
  }
}

// The tokenizer and the tree parser read the same start tags at the same
// offsets with the same attribute values.
TEST(Tokenizer, AgreesWithParserOnStartTags) {
  size_t compared = 0;
  for (const auto& [name, page] : testing::CorpusPages()) {
    auto doc = Parse(page);
    ASSERT_TRUE(doc.has_value()) << name;
    std::map<size_t, Token> tags;
    for (Token& t : Tokenize(page)) {
      if (t.type == TokenType::kStartTag) tags.emplace(t.span.begin, std::move(t));
    }
    const Node* root = (*doc)->root();
    // Inside SVG and MathML the tree builder reads style and script content
    // as markup, which a tokenizer without the tree cannot know: compared are
    // the HTML elements outside foreign content and the foreign roots.
    auto in_foreign = [](const Node* n) {
      for (const Node* p = n->parent_element(); p; p = p->parent_element()) {
        if (p->ns() != Namespace::kHtml) return true;
      }
      return false;
    };
    for (const Node* n = root->first_child(); n; n = NextInTree(n, root)) {
      if (!n->is_element() || n->start_tag() == kNoSpan || in_foreign(n)) continue;
      auto it = tags.find(n->start_tag().begin);
      ASSERT_NE(it, tags.end()) << name << " element <" << n->tag() << "> at " << n->start_tag().begin;
      const Token& t = it->second;
      EXPECT_EQ(t.span, n->start_tag()) << name << " <" << n->tag() << ">";
      std::vector<std::string> want, got;
      for (const auto& a : n->attributes()) want.push_back(a.value);
      for (const auto& a : t.attrs) {
        if (!a.duplicate) got.push_back(a.value);
      }
      EXPECT_EQ(got, want) << name << " <" << n->tag() << "> at " << n->start_tag().begin;
      if (n->ns() == Namespace::kHtml) {
        std::vector<std::string> want_names, got_names;
        for (const auto& a : n->attributes()) want_names.push_back(a.key);
        for (const auto& a : t.attrs) {
          if (!a.duplicate) got_names.push_back(a.name);
        }
        EXPECT_EQ(got_names, want_names) << name;
      }
      compared++;
    }
  }
  EXPECT_GT(compared, 50u);
}

// Compares ReadPlainTag, OpensMarkup and TextEnd with the tokenizer at every
// token of the data state in the input; returns the tokens read as plain tags.
std::vector<std::string> CheckPlainReads(std::string_view in, const std::string& what) {
  std::vector<std::string> plain;
  Tokenizer tz(in);
  tz.set_skim(true);
  Token t;
  PlainTag tag;
  for (;;) {
    const size_t at = tz.offset();
    const bool in_data = tz.in_data();
    if (!tz.Next(&t)) break;
    if (!in_data) continue;
    const std::string token(in.substr(at, t.span.end - at));
    EXPECT_EQ(OpensMarkup(in, at), t.type != TokenType::kText) << what << ": " << token;
    if (t.type == TokenType::kText) {
      EXPECT_EQ(TextEnd(in, at), t.span.end) << what << ": " << token;
    }
    if (!ReadPlainTag(in, at, &tag)) continue;
    plain.push_back(token);
    EXPECT_FALSE(!tag.end_tag && IsRawTextElement(t.name)) << what << ": " << token;
    Token got;
    PlainTagToken(tag, in, &got);
    EXPECT_EQ(got.type, t.type) << what << ": " << token;
    EXPECT_EQ(got.span, t.span) << what << ": " << token;
    EXPECT_EQ(got.name, t.name) << what << ": " << token;
    EXPECT_EQ(got.self_closing, t.self_closing) << what << ": " << token;
    EXPECT_EQ(got.attrs.size(), t.attrs.size()) << what << ": " << token;
    for (size_t i = 0; i < t.attrs.size() && i < got.attrs.size(); i++) {
      const TokenAttribute &a = got.attrs[i], &want = t.attrs[i];
      EXPECT_EQ(a.name, want.name) << what << ": " << token;
      EXPECT_EQ(a.value, want.value) << what << ": " << token;
      EXPECT_EQ(a.name_span, want.name_span) << what << ": " << token;
      EXPECT_EQ(a.value_span, want.value_span) << what << ": " << token;
      EXPECT_EQ(a.quote, want.quote) << what << ": " << token;
      EXPECT_EQ(a.has_value, want.has_value) << what << ": " << token;
      EXPECT_EQ(a.duplicate, want.duplicate) << what << ": " << token;
    }
  }
  return plain;
}

// A plain read of a tag is the tokenizer's reading of it, and the bytes it
// leaves to the tokenizer are the unusual ones.
TEST(Tokenizer, PlainTagsReadAsTheTokenizerReadsThem) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view input;
    std::vector<std::string> plain;  // the tokens read as plain tags, in order
  };
  const Case cases[] = {
      {"<p class=a>x</p>", {"<p class=a>", "</p>"}},
      {"<a href=\"x>y\" title='<b>'>t</a >", {"<a href=\"x>y\" title='<b>'>", "</a >"}},
      {"<a b=c/><br/><br /><a b/>", {"<a b=c/>", "<br/>", "<br />", "<a b/>"}},
      {"<a =x><a b c=><a b=>", {"<a =x>", "<a b c=>", "<a b=>"}},
      {"<a\r\nb\t=\n\"1\"\fc='2'd=3>", {"<a\r\nb\t=\n\"1\"\fc='2'd=3>"}},
      {"<a b=\"1\"c>", {"<a b=\"1\"c>"}},
      {"<a b=x&amp;y c=\"&lt;\">", {"<a b=x&amp;y c=\"&lt;\">"}},
      {"<a b=\"x\0y\">"sv, {std::string("<a b=\"x\0y\">"sv)}},
      // Upper case and NUL in names, repeated names, end tags with more
      // than a name, raw-text elements: the tokenizer's.
      {"<P>x</P><a B=1><a b\0=1><x\0y>"sv, {}},
      {"<a b=1 b=2><a b=1 B=2></p/></p x>", {}},
      {"<script>a<b>c</script><style>p>a{}</style><textarea><p></textarea><title><i></title>",
       {"</script>", "</style>", "</textarea>", "</title>"}},
      {"<xmp><a></xmp><iframe><a></iframe><noembed><a></noembed><noframes><a></noframes><noscript><a>"
       "</noscript>",
       {"</xmp>", "</iframe>", "</noembed>", "</noframes>", "</noscript>"}},
      {"<plaintext><a></plaintext>", {}},
      {"<!-- <a> --><!doctype html><![CDATA[<a>]]><?x <a>?></ a>", {}},
      {"a < b <3 <= c </ d", {}},
      {"x<", {}},
      {"x</", {}},
      {"<a", {}},
      {"<a b", {}},
      {"<a b=", {}},
      {"<a b='x", {}},
      {"<a b=x", {}},
      {"<a/", {}},
      {"</a", {}},
      {"</a ", {}},
      {"<a><b", {"<a>"}},
      {"\r\n<p>\r\n</p>\r", {"<p>", "</p>"}},
      {"<p>\0</p>"sv, {"<p>", "</p>"}},
      {"<my-el data-x=1 :a=2 @b=3 x.y=4>", {"<my-el data-x=1 :a=2 @b=3 x.y=4>"}},
      // Names longer than a glance of sixteen bytes.
      {"<my-very-long-element-name-x data-a-very-long-attribute-name=1 another-long-attribute-name\f>",
       {"<my-very-long-element-name-x data-a-very-long-attribute-name=1 another-long-attribute-name\f>"}},
      {"<my-very-long-element-name/><my-very-long-element-name\r\n></my-very-long-element-name\t>",
       {"<my-very-long-element-name/>", "<my-very-long-element-name\r\n>", "</my-very-long-element-name\t>"}},
      {"<my-very-long-elemenT-name><a data-a-very-long-attributE=1><a data-a-very-long-attrib\0=1>"sv, {}},
      {"<a data-a-very-long-attribute-name-=\"x\"data-a-very-long-attribute-name-=1>", {}},
      {"<a data-a-very-long-attribute-name-=\"x\"data-a-very-long-attribute-name-2=1>",
       {"<a data-a-very-long-attribute-name-=\"x\"data-a-very-long-attribute-name-2=1>"}},
      {"<caf\xC3\xA9 \xC3\xA9=1>", {"<caf\xC3\xA9 \xC3\xA9=1>"}},
      {"<a a=1 b=1 c=1 d=1 e=1 f=1 g=1 h=1 i=1 j=1 k=1 l=1 m=1 n=1 o=1 p=1>",
       {"<a a=1 b=1 c=1 d=1 e=1 f=1 g=1 h=1 i=1 j=1 k=1 l=1 m=1 n=1 o=1 p=1>"}},
      {"<a a=1 b=1 c=1 d=1 e=1 f=1 g=1 h=1 i=1 j=1 k=1 l=1 m=1 n=1 o=1 p=1 q=1>", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckPlainReads(c.input, std::string(c.input)), c.plain) << c.input;
  }
  for (const auto& [name, page] : testing::CorpusPages()) {
    CheckPlainReads(page, name);
    if (page.size() < 3000) {
      for (size_t n = 0; n < page.size(); n += 7) CheckPlainReads(std::string_view(page).substr(0, n), name);
    }
  }
}

}  // namespace
}  // namespace html
