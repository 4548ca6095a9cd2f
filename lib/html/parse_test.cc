#include "lib/html/parse.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "lib/html/render.h"
#include "lib/html/selector.h"
#include "lib/html/test_corpus.h"

namespace html {
namespace {

std::unique_ptr<Document> MustParse(std::string_view in) {
  auto doc = Parse(in);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
  return std::move(*doc);
}

// The body's inner markup.
std::string Body(std::string_view in) {
  auto doc = MustParse(in);
  return RenderChildren(doc->body());
}

TEST(Parse, BuildsTheTreeAsHtml5Does) {
  struct Case {
    std::string_view in, body;
  };
  const Case cases[] = {
      {"<p>a<p>b", "<p>a</p><p>b</p>"},
      {"<b>1<i>2</b>3</i>", "<b>1<i>2</i></b><i>3</i>"},
      {"<table><b>x</b><tr><td>y</table>", "<b>x</b><table><tbody><tr><td>y</td></tr></tbody></table>"},
      {"<ul><li>1<li>2</ul>", "<ul><li>1</li><li>2</li></ul>"},
      {"<body><script>if (a<b) x='</p>'</script>", "<script>if (a<b) x='</p>'</script>"},
      {"<p>&lt;&amp;&nbsp;&gt;</p>", "<p>&lt;&amp;&nbsp;&gt;</p>"},
      {"<a title='x\"y&amp;'>", "<a title=\"x&quot;y&amp;\"></a>"},
      {"<br/><img src=a>", "<br><img src=\"a\">"},
      {"<svg viewbox='0 0 1 1'><foreignobject><p>x</p></foreignobject><path/></svg>",
       "<svg viewBox=\"0 0 1 1\"><foreignObject><p>x</p></foreignObject><path></path></svg>"},
      {"<svg><a xlink:href=u xmlns:xlink=n></a></svg>", "<svg><a xlink:href=\"u\" xmlns:xlink=\"n\"></a></svg>"},
      {"<math><mi>x</mi></math>", "<math><mi>x</mi></math>"},
      {"<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
      {"<textarea>\n&lt;b&gt;</textarea>", "<textarea>&lt;b&gt;</textarea>"},
      {"<textarea>\n\nx</textarea>", "<textarea>\n\nx</textarea>"},
      {"<body><noscript><p>a</p></noscript>", "<noscript><p>a</p></noscript>"},
      {"<body><template><tr><td>1</td></tr></template>", "<template><tr><td>1</td></tr></template>"},
      {"<body><!--c--><div a=1 a=2>", "<!--c--><div a=\"1\"></div>"},
      {"<plaintext><b>x</b></plaintext>", "<plaintext><b>x</b></plaintext>"},
      {"<noembed\x0b>a&lt;b</noembed\x0b>", "<noembed\xEF\xBF\xBD>a&lt;b</noembed\xEF\xBF\xBD>"},
      {"<X-Y\x01\xC3\xA9\xFF>", "<x-y\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD></x-y\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Body(c.in), c.body) << c.in;
}

TEST(Parse, NamespacesAndNames) {
  auto doc = MustParse("<svg><foreignObject><div></div></foreignObject><linearGradient/></svg><math><mi/></math>");
  auto ns_of = [&](std::string_view sel) { return (*QuerySelector(doc->root(), sel))->ns(); };
  EXPECT_EQ(ns_of("svg"), Namespace::kSvg);
  EXPECT_EQ(ns_of("foreignObject"), Namespace::kSvg);
  EXPECT_EQ(ns_of("linearGradient"), Namespace::kSvg);
  EXPECT_EQ(ns_of("div"), Namespace::kHtml);
  EXPECT_EQ(ns_of("math"), Namespace::kMathMl);
  EXPECT_EQ(ns_of("mi"), Namespace::kMathMl);
  auto doc2 = MustParse("<svg xlink:href=a xml:lang=b xmlns=c>");
  const auto& attrs = doc2->body()->first_element_child()->attributes();
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0], (Attribute{AttrNamespace::kXlink, "href", "a"}));
  EXPECT_EQ(attrs[1], (Attribute{AttrNamespace::kXml, "lang", "b"}));
  EXPECT_EQ(attrs[2], (Attribute{AttrNamespace::kXmlns, "xmlns", "c"}));
}

TEST(Parse, ScriptAndStyleTextIsTheElementsText) {
  auto doc = MustParse("<head><style>a > b {}</style><script>x = '<!-- <b>';</script>");
  Node* script = *QuerySelector(doc->root(), "script");
  EXPECT_EQ(script->TextContent(), "x = '<!-- <b>';");
  ASSERT_NE(script->first_child(), nullptr);
  EXPECT_EQ(script->first_child(), script->last_child());
  EXPECT_EQ((*QuerySelector(doc->root(), "style"))->TextContent(), "a > b {}");
}

// noscript content is raw text, as a browser with scripting on reads it, in
// the head, in the body and after "</head>"; in SVG it is an ordinary element.
TEST(Parse, NoscriptAsScriptingBrowser) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"<head><noscript><p>x</p></noscript><title>t</title></head>",
       "<html><head><noscript><p>x</p></noscript><title>t</title></head><body></body></html>"},
      {"<body><noscript><img src=a></noscript>b", "<html><head></head><body><noscript><img src=a></noscript>b</body></html>"},
      {"<NOSCRIPT>&amp;</NoScript>", "<html><head><noscript>&amp;</noscript></head><body></body></html>"},
      {"<head></head> <noscript><p>x</p></noscript><p>y",
       "<html><head></head> <body><noscript><p>x</p></noscript><p>y</p></body></html>"},
      {"<noframes><p>x</p></noframes>", "<html><head><noframes><p>x</p></noframes></head><body></body></html>"},
      {"<svg><noscript><p>x</p></noscript></svg>",
       "<html><head></head><body><svg><noscript></noscript></svg><p>x</p></body></html>"},
      {"<svg><foreignObject><noscript><p>x</p></noscript></foreignObject></svg><noscript><i></noscript>",
       "<html><head></head><body><svg><foreignObject><noscript><p>x</p></noscript></foreignObject></svg>"
       "<noscript><i></noscript></body></html>"},
      {"<script>'<noscript>'</script><noscript>a</noscript>",
       "<html><head><script>'<noscript>'</script><noscript>a</noscript></head><body></body></html>"},
  };
  for (const auto& c : cases) {
    auto doc = MustParse(c.in);
    EXPECT_EQ(Render(doc->root()), c.want) << c.in;
  }
  // Content holding "</noframes" (or a literal "#/noframes") stays as written.
  auto inner = MustParse("<body><noscript><p>a</NOframes>b#/noframes</noscript>c");
  EXPECT_EQ((*QuerySelector(inner->root(), "noscript"))->TextContent(), "<p>a</NOframes>b#/noframes");
  EXPECT_EQ(RenderChildren(inner->body()), "<noscript><p>a</NOframes>b#/noframes</noscript>c");
  auto doc = MustParse("<body><noscript><p class=x>y</p></noscript>");
  Node* ns = *QuerySelector(doc->root(), "noscript");
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(ns->TextContent(), "<p class=x>y</p>");
  EXPECT_EQ(*QuerySelector(doc->root(), "p"), nullptr);
  EXPECT_EQ(ns->start_tag(), (Span{6, 16}));
}

TEST(Parse, TemplateContentsAreKeptApart) {
  auto doc = MustParse("<template id=t><p class=row>x</p><template><i>n</i></template></template><template></template>");
  auto templates = *QuerySelectorAll(doc->root(), "template");
  ASSERT_EQ(templates.size(), 2u);  // the nested one is inside the first one's contents
  Node* t = templates[0];
  EXPECT_EQ(t->first_child(), nullptr);
  ASSERT_NE(t->template_content(), nullptr);
  EXPECT_EQ(t->template_content()->template_host(), t);
  EXPECT_EQ(*QuerySelector(doc->root(), "p"), nullptr);
  EXPECT_EQ(*QuerySelector(doc->root(), ".row"), nullptr);
  EXPECT_EQ(doc->root()->TextContent(), "");
  auto p = *QuerySelector(t->template_content(), "p.row");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((*Closest(p, "template")), nullptr);  // contents have no way up to the template
  EXPECT_EQ(RenderChildren(t), "<p class=\"row\">x</p><template><i>n</i></template>");
  Node* copy = t->Clone(true);
  EXPECT_EQ(Render(copy), Render(t));
  EXPECT_NE(copy->template_content(), t->template_content());
}

TEST(Parse, SourceSpansOfTags) {
  std::string in = "\xEF\xBB\xBF<div id=a>x<b>y</b><p>z</div>";
  auto doc = MustParse(in);
  auto span_text = [&](Span s) { return s == kNoSpan ? std::string("none") : in.substr(s.begin, s.size()); };
  Node* div = *QuerySelector(doc->root(), "div");
  EXPECT_EQ(span_text(div->start_tag()), "<div id=a>");
  EXPECT_EQ(span_text(div->end_tag()), "</div>");
  Node* b = *QuerySelector(doc->root(), "b");
  EXPECT_EQ(span_text(b->start_tag()), "<b>");
  Span all;
  ASSERT_TRUE(b->SourceExtent(&all));
  EXPECT_EQ(span_text(all), "<b>y</b>");
  Node* p = *QuerySelector(doc->root(), "p");
  EXPECT_EQ(span_text(p->end_tag()), "none");  // closed by </div>, not by its own end tag
  EXPECT_EQ(span_text(doc->body()->start_tag()), "none");
  EXPECT_EQ(doc->root()->first_child()->type(), NodeType::kElement);  // the mark makes no text
  // A "</>" before a tag is no part of it.
  auto doc3 = MustParse("x</><custom-el a=1></></><i>y");
  Node* custom = doc3->body()->first_element_child();
  EXPECT_EQ(custom->tag(), "custom-el");
  EXPECT_EQ(custom->start_tag(), (Span{4, 19}));
  EXPECT_EQ((*QuerySelector(doc3->root(), "i"))->start_tag(), (Span{25, 28}));
  // A clone made by the adoption agency has no start tag of its own.
  auto doc2 = MustParse("<b id=x><p>t</b>");
  auto bs = *QuerySelectorAll(doc2->root(), "b");
  ASSERT_EQ(bs.size(), 2u);
  EXPECT_EQ(bs[0]->start_tag(), (Span{0, 8}));
  EXPECT_EQ(bs[1]->start_tag(), kNoSpan);
}

TEST(Parse, DoctypeAndQuirks) {
  auto doc = MustParse("<!-- first --><!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>");
  EXPECT_EQ(Render(doc->root()),
            "<!-- first --><!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head></head><body><p></p></body></html>");
  EXPECT_EQ(MustParse("<!doctype html>")->quirks_mode(), QuirksMode::kNoQuirks);
  EXPECT_EQ(MustParse("<p>")->quirks_mode(), QuirksMode::kQuirks);
}

TEST(Parse, Fragments) {
  Document doc;
  auto nodes = ParseFragment(&doc, "<td>a</td>b<i>c", "tr");
  ASSERT_TRUE(nodes.has_value());
  ASSERT_EQ(nodes->size(), 3u);  // the text and <i> are foster-parented out of the row
  EXPECT_EQ(Render((*nodes)[0]), "<td>a</td>");
  EXPECT_EQ(Render((*nodes)[2]), "<i>c</i>");
  auto in_div = ParseFragment(&doc, "x<p>y", "div");
  ASSERT_TRUE(in_div.has_value());
  ASSERT_EQ(in_div->size(), 2u);
  EXPECT_EQ((*in_div)[0]->parent(), nullptr);
  doc.root()->AppendChild((*in_div)[1]);
  EXPECT_EQ(Render(doc.root()), "<p>y</p>");
}

// Runs fn on a thread with a 1 MiB stack, so that recursion over a deep tree
// fails here rather than only on very deep input.
void OnSmallStack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t th;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&th, &attr, run, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Parse, DeepNestingDoesNotExhaustTheStack) {
  constexpr int kDepth = 20000;
  std::string in;
  for (int i = 0; i < kDepth; i++) in += "<div>";
  OnSmallStack([&] {
    auto doc = MustParse(in);
    std::string out = Render(doc->root());
    EXPECT_EQ(out.size(), std::string("<html><head></head><body></body></html>").size() + kDepth * 11);
    EXPECT_EQ((*QuerySelectorAll(doc->root(), "body div:only-child")).size(), size_t{kDepth});
    Node* copy = doc->root()->Clone(true);
    EXPECT_EQ(Render(copy).size(), out.size());
    EXPECT_EQ(copy->TextContent(), "");
  });
}

// render(parse(x)) parses again to the same markup on every corpus page and on
// the hand-made edge cases.
TEST(Parse, RenderingIsAFixedPoint) {
  std::vector<std::pair<std::string, std::string>> inputs = testing::CorpusPages();
  const char* extra[] = {"<table><plaintext>x", "<a><svg><a>x", "<form><table><form>",
                         "<!DOCTYPE html bogus><p>", "<select><option><optgroup></select>",
                         "<frameset><noscript>x</noscript></frameset>", "<html><head></head> <noscript>",
                         "<!DOCTYPE html PUBLIC 'a\"b' 'c\"d'><p>", "<!DOCTYPE html SYSTEM 'x\"y'>"};
  for (const char* e : extra) inputs.emplace_back(e, e);
  for (const auto& [name, page] : inputs) {
    auto doc = MustParse(page);
    std::string once = Render(doc->root());
    auto again = MustParse(once);
    EXPECT_EQ(Render(again->root()), once) << name;
  }
}

TEST(Dom, EditsAndAttributes) {
  auto doc = MustParse("<ul><li>a</li><li>b</li></ul>");
  Node* ul = *QuerySelector(doc->root(), "ul");
  auto items = ul->children();
  ASSERT_EQ(items.size(), 2u);
  Node* c = items[0]->Clone(true);
  c->SetTextContent("c");
  ul->AppendChild(c);
  ul->InsertBefore(items[1], items[0]);
  EXPECT_EQ(RenderChildren(ul), "<li>b</li><li>a</li><li>c</li>");
  Node* fresh = doc->CreateElement("li");
  fresh->SetAttribute("class", "new");
  fresh->SetAttribute("data-x", "1");
  fresh->SetAttribute("class", "newer");
  items[0]->ReplaceWith(fresh);
  EXPECT_EQ(RenderChildren(ul), "<li>b</li><li class=\"newer\" data-x=\"1\"></li><li>c</li>");
  EXPECT_TRUE(fresh->RemoveAttribute("class"));
  EXPECT_FALSE(fresh->RemoveAttribute("class"));
  EXPECT_EQ(*fresh->GetAttribute("data-x"), "1");
  items[1]->Remove();
  EXPECT_EQ(items[1]->parent(), nullptr);
  EXPECT_EQ(RenderChildren(ul), "<li data-x=\"1\"></li><li>c</li>");
  EXPECT_EQ(ul->TextContent(), "c");
  EXPECT_EQ(ul->first_element_child(), fresh);
  EXPECT_EQ(fresh->next_element_sibling(), c);
  EXPECT_EQ(c->prev_element_sibling(), fresh);
}

TEST(Render, EscapingAndSkip) {
  EXPECT_EQ(EscapeText("a&b<c>d\"e\xC2\xA0"), "a&amp;b&lt;c&gt;d\"e&nbsp;");
  EXPECT_EQ(EscapeAttribute("a&b<c>d\"e\xC2\xA0"), "a&amp;b<c>d&quot;e&nbsp;");
  EXPECT_EQ(EscapeText("\x03\r\t\n\x7F\xC2\x81\xEF\xB7\x90\xEF\xBF\xBE\xE2\x82\xAC\xF0\x9F\x98\x80"),
            "&#3;&#13;\t\n&#127;&#129;&#64976;&#65534;\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Control characters from references survive a second parse.
  auto refs = MustParse("<p title='&#3;&#13;'>&#1;&#x81;&#xFFFF;</p>");
  std::string once = Render(refs->root());
  EXPECT_EQ(Render(MustParse(once)->root()), once);
  auto doc = MustParse("<div><p no-data>x</p><p>y</p></div>");
  RenderOptions opt;
  opt.skip = [](const Node* n) { return n->is_element() && n->HasAttribute("no-data"); };
  EXPECT_EQ(RenderChildren(*QuerySelector(doc->root(), "div"), opt), "<p>y</p>");
  Document made;
  Node* svg_style = made.CreateElement("style", Namespace::kSvg);
  svg_style->AppendChild(made.CreateText("a<b"));
  EXPECT_EQ(Render(svg_style), "<style>a&lt;b</style>");
}

}  // namespace
}  // namespace html
