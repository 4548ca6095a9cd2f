#include <gtest/gtest.h>

#include "core/data/rules/codec.h"
#include "core/data/values/errors.h"
#include "core/data/values/quote.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/rules/rule_split.h"
#include "core/data/values/strict_json.h"

namespace fernwick::dataapi {
namespace {

std::string Relaxed(std::string_view text) {
  auto v = ParseRelaxed(text);
  if (!v) return "ERR " + v.error().message();
  return *Marshal(*v);
}

TEST(RelaxedRulesTest, ReadsLikeStrictJson) {
  EXPECT_EQ(Relaxed("{title: h1, items: [.item, {name: .name}]}"),
            Relaxed(R"({"title": "h1", "items": [".item", {"name": ".name"}]})"));
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"{a: 'say \"hi\"'}", R"({"a":"say \"hi\""})"},
      {R"({a: 'it\'s'})", R"({"a":"it's"})"},
      {R"({a: "tab\t"})", R"({"a":"tab\t"})"},
      {"{a: [#x, .y,], b: 1.5, c: -2, d: true, e: null,}", R"({"a":["#x",".y"],"b":1.5,"c":-2,"d":true,"e":null})"},
      {"{a: [data-id]}", R"({"a":"[data-id]"})"},
      {"{a: [[data-id]]}", nullptr},
      {"{a: [ _x]}", R"({"a":"[ _x]"})"},
      {"{a: li:nth-child(2) b}", R"({"a":"li:nth-child(2) b"})"},
      {"{a: \"[x='a,b']\"}", R"({"a":"[x='a,b']"})"},
      {"{a: [title='a]b'] c}", R"({"a":"[title='a]b'] c"})"},
      {"{a: [x=\"q\"]}", nullptr},
      {"{a:,}", nullptr},
  };
  for (const Case& c : cases) {
    std::string got = Relaxed(c.text);
    if (c.want == nullptr) {
      EXPECT_TRUE(got.starts_with("ERR Invalid extraction rules syntax: ")) << c.text << " -> " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
}

TEST(RelaxedRulesTest, TokenTypes) {
  auto tokens = TokenizeRules("{a b: 12, c: x, d: 'q'}");
  std::vector<std::string> types;
  for (const RulesToken& t : tokens) types.push_back(t.typ);
  EXPECT_EQ(types, (std::vector<std::string>{"{", "SELECTOR", ":", "NUMBER", ",", "IDENTIFIER", ":", "IDENTIFIER", ",",
                                             "IDENTIFIER", ":", "STRING", "}"}));
  EXPECT_EQ(tokens[11].source_quote, '\'');
}

TEST(SplitRuleTest, Table) {
  struct Case {
    const char* rule;
    const char* sel;
    const char* name;
    bool has_name, all;
  } cases[] = {
      {"a@href", "a", "href", true, false},
      {"a[title='x@y']", "a[title='x@y']", "", false, false},
      {"a[title='x@y']@title", "a[title='x@y']", "title", true, false},
      {"a@b@c", "a@b", "c", true, false},
      {"li[*]@data-id", "li", "data-id", true, true},
      {"li[*]", "li", "", false, true},
      {"@value", "", "value", true, false},
      {"a:contains(\"@\")", "a:contains(\"@\")", "", false, false},
      {"a\\@b", "a\\@b", "", false, false},
  };
  for (const Case& c : cases) {
    SplitRuleResult r = SplitRule(c.rule);
    EXPECT_EQ(r.selector, c.sel) << c.rule;
    EXPECT_EQ(r.name, c.name) << c.rule;
    EXPECT_EQ(r.has_name, c.has_name) << c.rule;
    EXPECT_EQ(r.all_matches, c.all) << c.rule;
  }
}

TEST(CodecRulesTest, CheckAndRecognise) {
  Codecs codecs{{"sheet", nullptr}};
  auto check = [&](std::string_view rules, std::string_view version) -> std::string {
    auto v = ParseRelaxed(rules);
    EXPECT_TRUE(v.has_value());
    auto st = CheckCodecRules(*v, version, &codecs);
    return st ? "" : st.error().code() + ": " + st.error().message();
  };
  EXPECT_EQ(check("{s: '[items=sheets]@codec(sheet)', t: h1}", "2"), "");
  EXPECT_EQ(check("{s: '@codec(sheet)'}", ""),
            "rules_parse_error: The @codec(name) rule form needs a rules tag with data-rules-version=\"2\".");
  EXPECT_EQ(check("{o: {s: '@codec(sheet)'}}", "2"),
            "rules_parse_error: A @codec(name) rule must be the value of a top level key.");
  EXPECT_EQ(check("{o: ['li', '@codec(sheet)']}", "1"),
            "rules_parse_error: The @codec(name) rule form needs a rules tag with data-rules-version=\"2\".");
  EXPECT_EQ(check("{s: 'x[*]@codec(sheet)'}", "2"), "rules_parse_error: A @codec(name) rule cannot use [*].");
  EXPECT_EQ(check("{s: 'x@codec(other)'}", "2"),
            "unknown_codec: unknown codec \"other\": no codec by that name is given to this call");
  EXPECT_EQ(check("{s: 'x@codec(Sheet)', t: 'x@codec(-a)', u: 'x@codec()'}", "1"), "");
  EXPECT_EQ(check("['li']", "1"), "");
  auto cr = CodecOf("[items=sheets]@codec(sheet-2)");
  ASSERT_TRUE(cr.has_value());
  EXPECT_TRUE(cr->is_codec);
  EXPECT_EQ(cr->selector, "[items=sheets]");
  EXPECT_EQ(cr->name, "sheet-2");
}

TEST(ErrorsTest, TextsKindsAndWrapping) {
  EXPECT_EQ(SelectorError("a\nb\"", base::Error("bad")).message(), "invalid selector \"a\\nb\\\"\": bad");
  EXPECT_EQ(UnsupportedSelector("a\tb", "why").message(), "unsupported selector \"a\\tb\": why");
  EXPECT_EQ(MaxRuleDepthExceeded({"a", "items", "3", "b"}).message(), "rule depth exceeded 20 at path: a.items.3.b");
  EXPECT_EQ(UnknownRulesVersion("3").message(), "unknown rules version: 3. Library supports \"1\" and \"2\".");
  EXPECT_EQ(InvalidRulesToken("a b").message(), "invalid rules token \"a b\" (must match ^[a-zA-Z0-9_-]+$)");
  EXPECT_EQ(UnknownCodec("x").message(), "unknown codec \"x\": no codec by that name is given to this call");

  base::Error refused = CodecRefused("sheet-write-unavailable", "No.");
  EXPECT_EQ(refused.message(), "No.");
  base::Error wrapped = base::Error::Wrap("write", refused);
  auto found = FindCodecRefused(wrapped);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->code, "sheet-write-unavailable");
  EXPECT_EQ(found->message, "No.");
  EXPECT_FALSE(FindCodecRefused(base::Error("x")).has_value());

  EXPECT_TRUE(IsSelectorFailure(base::Error::Wrap("read", UnsupportedSelector("a", "b"))));
  EXPECT_TRUE(IsSelectorFailure(SelectorError("a", base::Error("c"))));
  EXPECT_FALSE(IsSelectorFailure(RulesParseError("x")));
  base::Error parse = RulesParseErrorWrapping("Invalid strict JSON", base::Error("eof", base::kEOF));
  EXPECT_EQ(parse.message(), "Invalid strict JSON: eof");
  EXPECT_TRUE(parse.Is(base::kEOF));
}

TEST(QuoteTest, Table) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"\a\b\f\n\r\t\v\\\"", "\"\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\""},
      {std::string("\x00\x1f\x7f", 3), "\"\\x00\\x1f\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"caf\xC3\xA9 \xE6\x97\xA5", "\"caf\xC3\xA9 \xE6\x97\xA5\""},
      {"\xC2\xA0\xE2\x80\xA8\xE2\x80\x8B", "\"\\u00a0\\u2028\\u200b\""},
      {"\xF3\xA0\x80\x81", "\"\\U000e0001\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want);
}

}  // namespace
}  // namespace fernwick::dataapi
