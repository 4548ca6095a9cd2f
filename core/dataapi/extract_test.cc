#include "core/dataapi/extract.h"

#include <gtest/gtest.h>

#include "core/dataapi/errors.h"
#include "core/dataapi/find.h"
#include "core/dataapi/relaxed_rules.h"
#include "core/dataapi/selector_gate.h"
#include "core/dataapi/serialize.h"

namespace fernwick::dataapi {
namespace {

Document Parse(std::string_view page) {
  auto doc = ParseBytes(page);
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

std::string Read(Document& doc, std::string_view rules, const ExtractOptions& opts = {}) {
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
  Document doc = Parse("<ul><li id=a><b>1</b><i><b>x</b></i></li><li id=b data-fernwick-scope-context><b>2</b></li></ul>");
  std::string before = OuterHTML(doc, doc.Root());
  EXPECT_EQ(Read(doc, "{rows: ['li', {b: ':scope > b', all: ':scope b[]'}]}"),
            R"({"rows":[{"b":"1","all":["1","x"]},{"b":"2","all":["2"]}]})");
  EXPECT_EQ(OuterHTML(doc, doc.Root()), before);
  EXPECT_EQ(Read(doc, "{rows: ['li#a', {b: ':scope b:last'}]}"), R"({"rows":[{"b":"x"}]})");
  EXPECT_EQ(OuterHTML(doc, doc.Root()), before);
  // A page element that carries the scope attribute itself counts as a context.
  Document marked = Parse("<div id=c><p data-fernwick-scope-context><b>inner</b></p><b>outer</b></div>");
  EXPECT_EQ(Read(marked, "{rows: ['#c', {b: ':scope > b'}]}"), R"({"rows":[{"b":"inner"}]})");
  EXPECT_EQ(Read(doc, "{b: ':scope > b'}"),
            "ERR unsupported selector \":scope > b\": :scope needs an element as its context; at the top level of "
            "the rules, drop it");
}

TEST(ExtractTest, CodecsGetTheirContext) {
  Document doc = Parse("<main id=m><div id=box></div></main>");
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
  EXPECT_EQ(Read(doc, "{a: '#box@codec(rec)', none: '.missing@codec(rec)', self: '@codec(rec)'}", opts),
            R"({"a":"box","none":null,"self":"#document"})");
  EXPECT_EQ(codec->calls, 2);  // no call for the selector that matched nothing
  EXPECT_EQ(codec->seen, R"({"sheet":"Budget"} digest -)");
  codec->calls = 0;
  EXPECT_EQ(Read(doc, "{a: '#box@codec(rec)'}", opts), R"({"a":"box"})");
  EXPECT_EQ(codec->seen, R"({"sheet":"Budget"} digest <table grid></table>)");
  // The rules are checked before anything is read.
  EXPECT_EQ(Read(doc, "{a: '#box@codec(rec)', b: {c: '@codec(rec)'}}", opts),
            "ERR A @codec(name) rule must be the value of a top level key.");
  EXPECT_EQ(codec->calls, 1);
}

TEST(ExtractTest, ProtoKeyIsReadButDropped) {
  Document doc = Parse("<h1>t</h1>");
  EXPECT_EQ(Read(doc, R"({"__proto__": "h1", "x": "h1"})"), R"({"x":"t"})");
  EXPECT_EQ(Read(doc, R"({"__proto__": "a!b", "x": "h1"})").substr(0, 26), "ERR unsupported selector \"");
}

TEST(SelectorGateTest, CheckedState) {
  Document doc = Parse(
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
