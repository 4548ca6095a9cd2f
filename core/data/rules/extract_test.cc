#include "core/data/rules/extract.h"

#include <gtest/gtest.h>

#include "core/data/values/errors.h"
#include "core/data/rules/find.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/rules/selector_gate.h"
#include "core/data/rules/serialize.h"

namespace fernwick::dataapi {
namespace {

Document ExtractParse(std::string_view page) {
  auto doc = ParseBytes(page);
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

std::string ExtractRead(Document& doc, std::string_view rules, const ExtractOptions& opts = {}) {
  auto r = ParseRelaxed(rules);
  if (!r) return "ERR " + r.error().message();
  auto v = ExtractWith(doc, *r, opts);
  if (!v) return "ERR " + v.error().message();
  return *Marshal(*v);
}

// Records what it was handed and answers the element's id.
class RecordingCodec : public Codec {
 public:
  mutable int calls = 0;
  mutable std::string seen;
  base::Result<Value> Read(Document&, html::Node* el, const CodecContext& ctx) const override {
    calls++;
    std::string region;
    bool found = ctx.region && ctx.region(el, &region);
    seen = *Marshal(ctx.query) + " " + ctx.view + " " + (found ? region : "-");
    const std::string* id = el->is_element() ? el->GetAttribute("id") : nullptr;
    return Value(id ? *id : std::string("#document"));
  }
  base::Status Write(Document&, html::Node*, const Value&, const CodecContext&) const override { return base::Ok(); }
};

TEST(ExtractTest, AnchoredSelectorsLeaveTheDocumentAsItWas) {
  Document doc = ExtractParse("<ul><li id=a><b>1</b><i><b>x</b></i></li><li id=b data-fernwick-scope-context><b>2</b></li></ul>");
  std::string before = OuterHTML(doc, doc.Root());
  EXPECT_EQ(ExtractRead(doc, "{rows: ['li', {b: ':scope > b', all: ':scope b[]'}]}"),
            R"({"rows":[{"b":"1","all":["1","x"]},{"b":"2","all":["2"]}]})");
  EXPECT_EQ(OuterHTML(doc, doc.Root()), before);
  EXPECT_EQ(ExtractRead(doc, "{rows: ['li#a', {b: ':scope b:last'}]}"), R"({"rows":[{"b":"x"}]})");
  EXPECT_EQ(OuterHTML(doc, doc.Root()), before);
  // A page element that carries the scope attribute itself counts as a context.
  Document marked = ExtractParse("<div id=c><p data-fernwick-scope-context><b>inner</b></p><b>outer</b></div>");
  EXPECT_EQ(ExtractRead(marked, "{rows: ['#c', {b: ':scope > b'}]}"), R"({"rows":[{"b":"inner"}]})");
  EXPECT_EQ(ExtractRead(doc, "{b: ':scope > b'}"),
            "ERR unsupported selector \":scope > b\": :scope needs an element as its context; at the top level of "
            "the rules, drop it");
}

// Lists nested n levels deep: <ul><li><b>0</b><ul><li><b>1</b>... with a
// no-data region beside each item's name.
std::string NestedLists(int n) {
  std::string page = "<!DOCTYPE html><body>";
  for (int i = 0; i < n; i++) page += "<ul><li><b>" + std::to_string(i) + "</b><span no-data><b>x</b></span>";
  for (int i = 0; i < n; i++) page += "</li></ul>";
  return page;
}

// Reading every item of deeply nested lists, and each item's own fields,
// looks at each node a bounded number of times: a search below an item never
// walks back up over the items above it.
TEST(ExtractTest, NestedListsAreReadInWorkLinearInTheirDepth) {
  for (int n : {1000, 4000}) {
    Document doc = ExtractParse(NestedLists(n));
    auto rules = ParseRelaxed("{items: ['li', {name: 'b', first: ':scope > b'}]}");
    ASSERT_TRUE(rules.has_value());
    size_t visited = 0;
    auto got = ExtractWith(doc, *rules, {.visited = &visited});
    ASSERT_TRUE(got.has_value()) << got.error().message();
    const List& items = got->object().Get("items")->list();
    ASSERT_EQ(items.size(), static_cast<size_t>(n));
    EXPECT_EQ(items[0].object().Get("name")->text(), "0");
    EXPECT_EQ(items[n - 1].object().Get("name")->text(), std::to_string(n - 1));
    EXPECT_EQ(items[n - 1].object().Get("first")->text(), std::to_string(n - 1));
    // Each li, b, i, inner b, ul and text node a few times over.
    EXPECT_LE(visited, static_cast<size_t>(n) * 40) << n;
  }
  // A context that is hidden still hides what lies below it.
  Document doc = ExtractParse("<div no-data><p id=a>x</p></div><p id=b>y</p>");
  auto body = Find(doc.Root(), "body");
  ASSERT_TRUE(body.has_value() && body->size() == 1u);
  html::Node* div = (*body)[0]->first_child();
  ASSERT_TRUE(div->is_element());
  auto below = ExtractAt(doc, div, *ParseRelaxed("{p: 'p', all: ['p', '.'], first: 'p:first'}"), {});
  ASSERT_TRUE(below.has_value());
  EXPECT_EQ(*Marshal(*below), R"({"p":null,"all":[],"first":null})");
}

// Item rules of every kind read below each of many nested items: fields
// found by descendant and child selectors, fields no item has, filtered
// fields and lists nested in the rules. The work stays proportional to the
// page (a bounded number of looks per node) at any depth, and every item
// reads its own values.
TEST(ExtractTest, NestedItemRulesAreReadInWorkLinearInTheirDepth) {
  struct Case {
    std::string_view rules;
    std::string_view last;  // the last item, as JSON
  };
  const Case cases[] = {
      {"{items: ['li', {name: 'li b'}]}", R"({"name":"N"})"},
      {"{items: ['li', {name: ':scope > b', none: ':scope > i'}]}", R"({"name":"N","none":null})"},
      {"{items: ['li', {name: ':scope > b', none: 'i'}]}", R"({"name":"N","none":null})"},
      {"{items: ['li', {name: ':scope > b:first', hidden: ':scope > span:contains(x)'}]}",
       R"({"name":"N","hidden":null})"},
      {"{items: ['li', {name: ':scope > b', kids: [':scope > ul > li', ':scope > b']}]}",
       R"({"name":"N","kids":[]})"},
      {"{items: ['li:contains(x)', ':scope > b']}", R"("N")"},
  };
  for (const Case& c : cases) {
    for (int n : {1000, 4000}) {
      Document doc = ExtractParse(NestedLists(n));
      auto rules = ParseRelaxed(c.rules);
      ASSERT_TRUE(rules.has_value()) << c.rules;
      size_t visited = 0;
      auto got = ExtractWith(doc, *rules, {.visited = &visited});
      ASSERT_TRUE(got.has_value()) << c.rules << ": " << got.error().message();
      const List& items = got->object().Get("items")->list();
      ASSERT_EQ(items.size(), static_cast<size_t>(n)) << c.rules;
      std::string want(c.last);
      want.replace(want.find('N'), 1, std::to_string(n - 1));
      EXPECT_EQ(*Marshal(items[n - 1]), want) << c.rules;
      if (items[0].IsObject() && items[0].object().Get("kids") != nullptr) {
        EXPECT_EQ(*Marshal(*items[0].object().Get("kids")), R"(["1"])") << c.rules;
      }
      EXPECT_LE(visited, static_cast<size_t>(n) * 60) << c.rules << " at " << n;
    }
  }
}

// An anchored search that would look only near its context looks deeper when
// an element of the page carries the scope attribute itself, however many
// searches came before: on a page large enough to be numbered, and on a
// smaller one whose searches alone add up (two lists per row).
TEST(ExtractTest, APageScopeAttributeCountsAfterManySearches) {
  struct Case {
    int rows;
    std::string rules;
    std::string row, last;  // the markup inside each li, and inside the last one's p
    std::string want_row, want_last;
  };
  const Case cases[] = {
      {3000, "{rows: ['li', ':scope > b']}", "<b>N</b>", "<b>deep</b>", "\"N\"", "\"deep\""},
      {700, "{rows: ['li', {name: [':scope > b', '.'], note: [':scope > i', '.']}]}", "<b>N</b><i>n</i>",
       "<b>deep</b><i>di</i>", R"({"name":["N"],"note":["n"]})", R"({"name":["deep"],"note":["di"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    auto with_n = [](std::string text, int n) {
      for (size_t at; (at = text.find('N')) != std::string::npos;) text.replace(at, 1, std::to_string(n));
      return text;
    };
    std::string page = "<ul>";
    for (int i = 0; i < c.rows; i++) page += "<li>" + with_n(c.row, i) + "</li>";
    page += "<li><p data-fernwick-scope-context>" + c.last + "</p></li></ul>";
    Document doc = ExtractParse(page);
    auto got = ExtractWith(doc, *ParseRelaxed(c.rules), {});
    ASSERT_TRUE(got.has_value()) << got.error().message();
    const List& rows = got->object().Get("rows")->list();
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows + 1));
    EXPECT_EQ(*Marshal(rows[c.rows - 1]), with_n(c.want_row, c.rows - 1));
    EXPECT_EQ(*Marshal(rows[c.rows]), c.want_last);
  }
}

TEST(ExtractTest, ScopeDepthOfAnchoredSelectors) {
  struct Case {
    std::string_view selector;
    size_t depth;
  };
  const Case cases[] = {
      {":scope > b", 1},         {":scope > ul > li", 2},  {":scope > a + b", 1}, {":scope > a ~ b > c", 2},
      {":scope b", SIZE_MAX},    {":scope > a b", SIZE_MAX}, {":scope > a, b", SIZE_MAX},
      {":scope > a, :scope > b > c", 2}, {"li > b", SIZE_MAX}, {":scope > b:first", 1},
  };
  for (const Case& c : cases) {
    auto cs = CompileSelector(c.selector);
    ASSERT_TRUE(cs.has_value()) << c.selector;
    EXPECT_EQ(cs->ScopeDepth(), c.depth) << c.selector;
  }
}

// :contains() keeps the elements whose whole text holds the needle, however
// they nest, and reads each text once.
TEST(ExtractTest, ContainsFilterOnNestedAndSeparateElements) {
  Document doc = ExtractParse(
      "<div id=a>ab<div id=b>c<div id=c>d</div>e</div><div id=d>ce</div></div>"
      "<div id=e>xabc<i></i>de</div><p>abcde</p>");
  struct Case {
    std::string_view rules, want;
  };
  const Case cases[] = {
      {"{ids: ['div:contains(cde)', '@id']}", R"({"ids":["a","b","e"]})"},
      {"{ids: ['div:contains(bc)', '@id']}", R"({"ids":["a","e"]})"},
      {"{ids: ['div:contains(\"d\")', '@id']}", R"({"ids":["a","b","c","e"]})"},
      {"{ids: ['div:contains(ee)', '@id']}", R"({"ids":[]})"},
      {"{ids: ['div:contains(ec)', '@id']}", R"({"ids":["a"]})"},
      {"{ids: ['div div:contains(e)', '@id']}", R"({"ids":["b","d"]})"},
      {"{ids: ['div:contains(\"\")', '@id']}", R"({"ids":["a","b","c","d","e"]})"},
      {"{ids: ['div:contains(cde):last', '@id']}", R"({"ids":["e"]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractRead(doc, c.rules), c.want) << c.rules;

  Document nested = ExtractParse(NestedLists(4000));
  auto got = ExtractWith(nested, *ParseRelaxed("{n: ['li:contains(3999x)', 'b']}"), {});
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->object().Get("n")->list().size(), 4000u);
  got = ExtractWith(nested, *ParseRelaxed("{n: ['li:contains(1x)', 'b']}"), {});
  ASSERT_TRUE(got.has_value());
  // Every item holds the text of the items below it: "...1x" is in the
  // items whose own number or a deeper one ends in 1.
  EXPECT_EQ(got->object().Get("n")->list().size(), 3992u);
}

// A read refuses to build more than its limits, whatever the rules, and
// leaves the page as it was.
TEST(ExtractTest, ReadsAreBounded) {
  Document doc = ExtractParse("<ul><li>one</li><li>two</li><li>three</li></ul>");
  struct Case {
    std::string_view rules;
    ReadLimits limits;
    std::string_view want;
  };
  const Case cases[] = {
      // object + list + 3 items + 3 texts: 8 values, 11 bytes of text.
      {"{x: ['li', {t: '.'}]}", {8, 11}, R"({"x":[{"t":"one"},{"t":"two"},{"t":"three"}]})"},
      {"{x: ['li', {t: '.'}]}", {7, 11}, "ERR page data too large to read: more than 7 values"},
      {"{x: ['li', {t: '.'}]}", {8, 10}, "ERR page data too large to read: more than 10 bytes of text"},
      {"{x: 'li[]'}", {5, 11}, R"({"x":["one","two","three"]})"},
      {"{x: 'li[]'}", {4, 100}, "ERR page data too large to read: more than 4 values"},
      {"{x: 'li', y: 'li@class'}", {3, 3}, R"({"x":"one","y":null})"},
      {"{x: ['li']}", {4, 0}, "ERR page data too large to read: more than 4 values"},
  };
  std::string before = OuterHTML(doc, doc.Root());
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractRead(doc, c.rules, {.limits = c.limits}), c.want) << c.rules;
  }
  EXPECT_EQ(OuterHTML(doc, doc.Root()), before);

  // Every div listing every div below it: 4,000 nested divs would make
  // eight million values.
  std::string page = "<!DOCTYPE html><body>";
  for (int i = 0; i < 4000; i++) page += "<div>";
  Document deep = ExtractParse(page);
  auto got = ExtractWith(deep, *ParseRelaxed("{x: ['div', {y: ['div']}]}"), {});
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().Is(kReadTooLarge)) << got.error().message();
  EXPECT_EQ(got.error().message(), "page data too large to read: more than 2000000 values");
}

TEST(ExtractTest, CodecsGetTheirContext) {
  Document doc = ExtractParse("<main id=m><div id=box></div></main>");
  auto codec = std::make_shared<RecordingCodec>();
  Codecs codecs{{"rec", codec}};
  ExtractOptions opts;
  opts.version = "2";
  opts.codecs = &codecs;
  Object query;
  query.Set("sheet", Value("Budget"));
  opts.query = Value(query);
  opts.view = "digest";
  opts.region = [](const html::Node* el, std::string* bytes) {
    if (el->GetAttribute("id") == nullptr || *el->GetAttribute("id") != "box") return false;
    *bytes = "<table grid></table>";
    return true;
  };
  EXPECT_EQ(ExtractRead(doc, "{a: '#box@codec(rec)', none: '.missing@codec(rec)', self: '@codec(rec)'}", opts),
            R"({"a":"box","none":null,"self":"#document"})");
  EXPECT_EQ(codec->calls, 2);  // no call for the selector that matched nothing
  EXPECT_EQ(codec->seen, R"({"sheet":"Budget"} digest -)");
  codec->calls = 0;
  EXPECT_EQ(ExtractRead(doc, "{a: '#box@codec(rec)'}", opts), R"({"a":"box"})");
  EXPECT_EQ(codec->seen, R"({"sheet":"Budget"} digest <table grid></table>)");
  // The rules are checked before anything is read.
  EXPECT_EQ(ExtractRead(doc, "{a: '#box@codec(rec)', b: {c: '@codec(rec)'}}", opts),
            "ERR A @codec(name) rule must be the value of a top level key.");
  EXPECT_EQ(codec->calls, 1);
}

TEST(ExtractTest, ProtoKeyIsReadButDropped) {
  Document doc = ExtractParse("<h1>t</h1>");
  EXPECT_EQ(ExtractRead(doc, R"({"__proto__": "h1", "x": "h1"})"), R"({"x":"t"})");
  EXPECT_EQ(ExtractRead(doc, R"({"__proto__": "a!b", "x": "h1"})").substr(0, 26), "ERR unsupported selector \"");
}

// Rules nested n levels: {a: {a: ... leaf}}.
std::string Nested(int n, std::string_view leaf) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "{a: ";
  out += leaf;
  for (int i = 0; i < n; ++i) out += "}";
  return out;
}

// Reads of one page by many kinds of rules, each against the data (or the
// error) the rule language gives for it.
TEST(ExtractTest, RulesTable) {
  Document doc = ExtractParse(
      "<title>T</title><script type=application/json data-rules-name=api>{}</script>"
      "<h1> Board </h1><ul id=todos>"
      "<li data-id=1 class='a b'> one <b>bold</b> </li>"
      "<li data-id=2 style='--accent: red'><input type=checkbox checked> two</li>"
      "<li data-id=07><option>opt</option><span no-data>hidden</span> three&nbsp;</li>"
      "<li cms-template>tmpl</li></ul>"
      "<div id=nested><section item=a><p>a1</p><p> a2 </p></section><section item=b><p>b1</p></section>"
      "<section item=c></section></div><a href='/x' title='x@y'>link</a>");
  struct Case {
    std::string rules;
    const char* want;
  } cases[] = {
      {"{title: 'h1', todos: ['#todos li', {id: '@data-id', text: '.', cls: '@className', tag: '@tagName', "
       "accent: '@--accent', b: 'b', checked: 'input@checked', value: 'input@value', opt: 'option@value', "
       "missing: '.nope', missingAttr: '@nope', type: 'input@type', kids: '@childElementCount'}]}",
       "{\"title\":\"Board\",\"todos\":[{\"id\":\"1\",\"text\":\"one bold\",\"cls\":\"a b\",\"tag\":\"LI\",\"accent\":null,\"b\":\"bold\",\"checked\":null,\"value\":null,\"opt\":null,\"missing\":null,\"missingAttr\":null,\"type\":null,\"kids\":null},{\"id\":\"2\",\"text\":\"two\",\"cls\":null,\"tag\":\"LI\",\"accent\":\"red\",\"b\":null,\"checked\":\"true\",\"value\":\"on\",\"opt\":null,\"missing\":null,\"missingAttr\":null,\"type\":\"checkbox\",\"kids\":null},{\"id\":\"07\",\"text\":\"opt three\",\"cls\":null,\"tag\":\"LI\",\"accent\":null,\"b\":null,\"checked\":null,\"value\":null,\"opt\":\"opt\",\"missing\":null,\"missingAttr\":null,\"type\":null,\"kids\":null}]}"},
      {"{secs: ['#nested section', {name: '@item', ps: ['p', '.'], texts: 'p[]', first: 'p', all: 'p[*]', "
       "inner: '@innerHTML', n: ['p', {t: '.', deep: ['b', '.']}]}]}",
       "{\"secs\":[{\"name\":\"a\",\"ps\":[\"a1\",\"a2\"],\"texts\":[\"a1\",\"a2\"],\"first\":\"a1\",\"all\":\"a1\",\"inner\":\"<p>a1</p><p> a2 </p>\",\"n\":[{\"t\":\"a1\",\"deep\":[]},{\"t\":\"a2\",\"deep\":[]}]},{\"name\":\"b\",\"ps\":[\"b1\"],\"texts\":[\"b1\"],\"first\":\"b1\",\"all\":\"b1\",\"inner\":\"<p>b1</p>\",\"n\":[{\"t\":\"b1\",\"deep\":[]}]},{\"name\":\"c\",\"ps\":[],\"texts\":[],\"first\":null,\"all\":null,\"inner\":\"\",\"n\":[]}]}"},
      {"{only: ['#todos li'], bad: [1, 'x'], e: [], none: ['.none', '.'], n: 1, z: null, t: true}",
       "{\"only\":[null,null,null],\"bad\":[],\"e\":[],\"none\":[],\"n\":null,\"z\":null,\"t\":null}"},
      {"{b: 'h1', '2': 'h1', a: 'h1', '10': 'h1', '__proto__': 'h1', x: {'1': 'a@href', y: 'a[title=\"x@y\"]'}}",
       "{\"2\":\"Board\",\"10\":\"Board\",\"b\":\"Board\",\"a\":\"Board\",\"x\":{\"1\":\"/x\",\"y\":\"link\"}}"},
      {"{t: 'a@title', h: 'a[href]@href', attrs: 'a[title=\"x@y\"][]', all: 'a[*]@href', nt: '@nodeType', "
       "tn: '@tagName', star: 'li[*]'}",
       "{\"t\":\"x@y\",\"h\":\"/x\",\"attrs\":[\"link\"],\"all\":\"/x\",\"nt\":\"9\",\"tn\":null,\"star\":\"one bold\"}"},
      {"{a: 'h1', x: ['li', {y: 'a@href[]'}]}",
       "ERR unsupported selector \"a@href\": a list rule cannot read an attribute: \"sel@name[]\" is not supported by either engine. Use the array form, which reads one object per match: [\"sel\", {\"name\": \"@name\"}]"},
      {"{a: 'h1', x: ['li', {y: 'a!b[]'}]}",
       "ERR unsupported selector \"a!b\": the character '!' at offset 1 is not part of any selector syntax this gate models; it would reach the html selector engine unclassified"},
      {"{x: ['.none', {y: 'a!b'}], y: ['#todos li', {z: ['.none', 'a!b[]']}]}",
       "{\"x\":[],\"y\":[{\"z\":[]},{\"z\":[]},{\"z\":[]}]}"},
      {"{x: ['#todos li', {y: 'a!b'}]}",
       "ERR unsupported selector \"a!b\": the character '!' at offset 1 is not part of any selector syntax this gate models; it would reach the html selector engine unclassified"},
      {"{x: ['#todos li', 'a!b@href']}",
       "ERR unsupported selector \"a!b\": the character '!' at offset 1 is not part of any selector syntax this gate models; it would reach the html selector engine unclassified"},
      {"{x: 'h1@codec(rec)'}", "ERR The @codec(name) rule form needs a rules tag with data-rules-version=\"2\"."},
      {"{x: 'h1[*]@codec(rec)'}", "ERR A @codec(name) rule cannot use [*]."},
      {Nested(20, "'h1'"), "{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":\"Board\"}}}}}}}}}}}}}}}}}}}}"},
      {Nested(21, "'h1'"), "ERR rule depth exceeded 20 at path: a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a"},
      {Nested(20, "null"), "{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":null}}}}}}}}}}}}}}}}}}}}"},
      {Nested(21, "null"), "ERR rule depth exceeded 20 at path: a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a"},
      {"{x: ['.none', " + Nested(20, "'h1'") + "]}", "{\"x\":[]}"},
      {"{x: ['#nested section', {p: ['p', " + Nested(16, "'.'") + "]}]}",
       "{\"x\":[{\"p\":[{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":\"a1\"}}}}}}}}}}}}}}}},{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":\"a2\"}}}}}}}}}}}}}}}}]},{\"p\":[{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":\"b1\"}}}}}}}}}}}}}}}}]},{\"p\":[]}]}"},
      {"{x: ['#nested section', {p: ['p', " + Nested(17, "'.'") + "]}]}",
       "ERR rule depth exceeded 20 at path: x.0.p.0.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a"},
      {"{x: ['#nested section', {p: ['p']}]}", "{\"x\":[{\"p\":[null,null]},{\"p\":[null]},{\"p\":[]}]}"},
      {"{x: ['#nested section', {p: ['p', " + Nested(16, "['b']") + "]}]}",
       "{\"x\":[{\"p\":[{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":[]}}}}}}}}}}}}}}}},{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":[]}}}}}}}}}}}}}}}}]},{\"p\":[{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":[]}}}}}}}}}}}}}}}}]},{\"p\":[]}]}"},
      {"{x: ['#todos li', " + Nested(18, "['b']") + "]}",
       "ERR rule depth exceeded 20 at path: x.0.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.0"},
      {"{x: ['#todos li', " + Nested(17, "['b']") + "]}",
       "{\"x\":[{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":[null]}}}}}}}}}}}}}}}}},{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":[]}}}}}}}}}}}}}}}}},{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":{\"a\":[]}}}}}}}}}}}}}}}}}]}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractRead(doc, c.rules), c.want) << c.rules;
  }
  // Codec rules under version "2", and read without the check before the
  // read (as a list row is): their errors come when the rule is reached.
  Codecs codecs{{"rec", std::make_shared<RecordingCodec>()}};
  ExtractOptions v2;
  v2.version = "2";
  v2.codecs = &codecs;
  struct CodecCase {
    const char* rules;
    const char* want;     // checked before the read
    const char* want_at;  // read from the root without the check
  } codec_cases[] = {
      {"{x: '#nested@codec(rec)', y: '.none@codec(rec)', z: '@codec(rec)', w: 'h1'}",
       "{\"x\":\"nested\",\"y\":null,\"z\":\"#document\",\"w\":\"Board\"}",
       "{\"x\":\"nested\",\"y\":null,\"z\":\"#document\",\"w\":\"Board\"}"},
      {"{x: '#nested@codec(other)'}",
       "ERR unknown codec \"other\": no codec by that name is given to this call",
       "ERR unknown codec \"other\": no codec by that name is given to this call"},
      {"{x: ['.none', '@codec(other)'], y: ['#todos li', 'b@codec(rec)']}",
       "ERR A @codec(name) rule must be the value of a top level key.",
       "{\"x\":[],\"y\":[\"#document\",null,null]}"},
      {"{x: ['#todos li', '@codec(other)']}",
       "ERR A @codec(name) rule must be the value of a top level key.",
       "ERR unknown codec \"other\": no codec by that name is given to this call"},
      {"{x: ['.none', 'b[*]@codec(rec)'], y: ['#todos li', {z: 'b[*]@codec(rec)'}]}",
       "ERR A @codec(name) rule cannot use [*].",
       "ERR A @codec(name) rule cannot use [*]."},
  };
  for (const CodecCase& c : codec_cases) {
    EXPECT_EQ(ExtractRead(doc, c.rules, v2), c.want) << c.rules;
    auto rules = ParseRelaxed(c.rules);
    ASSERT_TRUE(rules.has_value());
    auto at = ExtractAt(doc, doc.Root(), *rules, v2);
    EXPECT_EQ(at ? *Marshal(*at) : "ERR " + at.error().message(), c.want_at) << c.rules;
  }
}

// A reader of list rows reads each row as a whole extraction from the row would.
TEST(ExtractTest, ItemReaderReadsEachRuleItIsGiven) {
  Document doc = ExtractParse("<ul><li data-id=1>one <b>x</b></li><li data-id=2>two</li></ul>");
  auto rows = Find(doc.Root(), "li");
  ASSERT_TRUE(rows.has_value());
  ExtractOptions options;
  ItemReader reader(doc, options);
  auto first = ParseRelaxed("{id: '@data-id', text: '.', b: 'b'}");
  auto second = ParseRelaxed("['b', '.']");
  auto bad = ParseRelaxed("{x: 'a!b'}");
  ASSERT_TRUE(first && second && bad);
  std::string got;
  for (html::Node* row : *rows) {
    got += *Marshal(*reader.At(row, *first)) + " " + *Marshal(*reader.At(row, *second)) + " ";
    got += reader.At(row, *bad).error().message().substr(0, 26) + "|";
  }
  EXPECT_EQ(got, "{\"id\":\"1\",\"text\":\"one x\",\"b\":\"x\"} [\"x\"] unsupported selector \"a!b\"|{\"id\":\"2\",\"text\":\"two\",\"b\":null} [] unsupported selector \"a!b\"|");
}

TEST(SelectorGateTest, CheckedState) {
  Document doc = ExtractParse(
      "<input id=a type=Checkbox checked><input id=b type=radio><input id=c type=text checked>"
      "<select id=s><option id=o1>1</option><optgroup><option id=o2>2</option></optgroup></select>"
      "<select multiple><option id=o3>3</option></select><option id=o4 selected>4</option>");
  std::string checked;
  auto all = Find(doc.Root(), "[id]");
  ASSERT_TRUE(all.has_value());
  for (html::Node* n : *all) {
    if (IsChecked(n)) checked += *n->GetAttribute("id") + " ";
  }
  EXPECT_EQ(checked, "a o1 o4 ");
}

TEST(SelectorGateTest, FilterArguments) {
  struct Case {
    const char* arg;
    bool ok;
    long long n;
  } cases[] = {{" 2", true, 2}, {"-1", true, -1}, {"+3px", true, 3}, {"x", false, 0}, {"", false, 0},
               {"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    long long n = 0;
    EXPECT_EQ(ParseIntPrefix(c.arg, &n), c.ok) << c.arg;
    if (c.ok) {
      EXPECT_EQ(n, c.n) << c.arg;
    }
  }
  EXPECT_EQ(UnquoteArg(" 'a b' "), "a b");
  EXPECT_EQ(UnquoteArg("\"x\\\"y\""), "x\"y");
  EXPECT_EQ(UnquoteArg(" a\\62 "), " ab");
  EXPECT_EQ(UnquoteArg("'"), "'");
}

TEST(SelectorGateTest, FoldedAttributesReachTheEngineWithTheFlag) {
  auto cs = CompileSelector("input[type=CHECKBOX], [data-x=Y]");
  ASSERT_TRUE(cs.has_value());
  EXPECT_EQ(cs->folded_attrs(), (std::set<std::string>{"type"}));
  EXPECT_FALSE(cs->Plain());
  EXPECT_EQ(cs->groups()[0].matcher.text(), "input[type=CHECKBOX i]");
  EXPECT_EQ(cs->groups()[1].matcher.text(), " [data-x=Y]");
  auto empty = CompileSelector(" \t");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->groups().empty());
  auto anchored = CompileSelector("a, :scope > b");
  ASSERT_TRUE(anchored.has_value());
  EXPECT_TRUE(anchored->anchored());
  EXPECT_EQ(anchored->groups()[1].matcher.text(), " [data-fernwick-scope-context] > b");
  EXPECT_EQ(anchored->groups()[0].matcher.text(), "a");
}

}  // namespace
}  // namespace fernwick::dataapi
