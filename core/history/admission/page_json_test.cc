#include "core/history/admission/page_json.h"

#include <gtest/gtest.h>

#include "core/data/values/strict_json.h"

namespace fernwick::pageadmission {
namespace {

TEST(RelaxedPageJSON, RewritesScriptStyleToStrict) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({v: 1, y: {'k': 'x'},})", R"({"v":1,"y":{"k":"x"}})"},
      {R"('it\'s "q" \n \u0041')", R"("it's \"q\" \n \u0041")"},
      {R"("a\"b" )", R"("a\"b")"},
      {"/* a */ [1, // b\n 2 /* c */]", "[1,2]"},
      {"[1, 2 /* never closed", "[1,2"},
      {"[1,]", "[1]"},
      {"[1,\n // c\n ]", "[1]"},
      {"[1,", "[1,"},
      {"{1: 2}", "{1:2}"},
      {"{$a_1: -0.5e+3, _b: true, c: null}", R"({"$a_1":-0.5e+3,"_b":true,"c":null})"},
      {"\xC2\xA0{\xE2\x80\xA8" "a\xEF\xBB\xBF:\xE3\x80\x80" "1}", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    auto r = RelaxedPageJSON(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error().message();
    EXPECT_EQ(*r, c.out) << c.in;
  }
}

TEST(RelaxedPageJSON, ErrorsNameTheTokenOffset) {
  struct Case {
    const char* in;
    const char* error;
  };
  const Case cases[] = {
      {"[+1]", "invalid page JSON token at 1"},
      {"[ .5]", "invalid page JSON token at 2"},
      {"[1.]", "invalid page JSON token at 1"},
      {"[Infinity]", "invalid page JSON token at 1"},
      {"{foo-bar: 1}", "invalid page JSON token at 1"},
      {"{a b: 1}", "invalid page JSON token at 1"},
      {"[@x]", "unexpected page JSON character at 1"},
      {"[\xFF]", "unexpected page JSON character at 1"},
      {"['abc]", "unterminated page JSON string at 1"},
      {R"(["ab\"])", "unterminated page JSON string at 1"},
  };
  for (const Case& c : cases) {
    auto r = RelaxedPageJSON(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().message(), c.error) << c.in;
  }
}

TEST(ParsePageJSON, ReadsStrictThenRelaxed) {
  auto v = ParsePageJSON(R"({v: 1, y: {'k': 'x'},})");
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_TRUE(v->IsObject());
  EXPECT_EQ(v->object().Keys(), (std::vector<std::string>{"v", "y"}));
  EXPECT_EQ(v->object().Get("v")->number().value, 1);
  EXPECT_EQ(v->object().Get("y")->object().Get("k")->text(), "x");

  auto q = ParsePageJSON(R"('it\'s "q"')");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->text(), R"(it's "q")");

  // Rewrites that the strict reader still refuses fail there.
  for (const char* bad : {"{1: 2}", "[1,", "[1, 2 /* cut", "{"}) {
    auto r = ParsePageJSON(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message().rfind("Invalid strict JSON: ", 0), 0u) << r.error().message();
  }
  // Rewrite errors come through unchanged.
  auto r = ParsePageJSON("[Infinity]");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid page JSON token at 1");
}

TEST(Canonical, GoldenBytes) {
  struct Case {
    const char* json;
    std::string want;
  };
  const Case cases[] = {
      {"{\"b\":1,\"a\":[true,null,-0],\"\xC3\xA9\":\"x\\u0001\"}",
       "{\"a\":[true,null,0],\"b\":1,\"\xC3\xA9\":\"x\\u0001\"}"},
      {"[1e21, 0.0000001, 1e-6, 123456789012345678901, 0.1, -2.5E3, 100, 1e400, -1e400]",
       "[1e+21,1e-7,0.000001,123456789012345680000,0.1,-2500,100,null,null]"},
      {R"(["\b\t\n\f\r\"\\\/", "\u007f\u2028\u2029\u0000\u001f", "é😀"])",
       "[\"\\b\\t\\n\\f\\r\\\"\\\\/\",\"\x7F\xE2\x80\xA8\xE2\x80\xA9\\u0000\\u001f\",\"é😀\"]"},
      {R"({"10":1,"9":2,"b":{"z":[],"y":{}},"a":""})", R"({"10":1,"9":2,"a":"","b":{"y":{},"z":[]}})"},
  };
  for (const Case& c : cases) {
    auto v = dataapi::ParseStrict(c.json);
    ASSERT_TRUE(v) << c.json << ": " << v.error().message();
    auto got = Canonical(*v);
    ASSERT_TRUE(got) << c.json;
    EXPECT_EQ(*got, c.want) << c.json;
  }
}

TEST(CanonicalString, InvalidBytesBecomeReplacementCharacter) {
  EXPECT_EQ(CanonicalString("a\xFF" "b\xC3"), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  EXPECT_EQ(CanonicalString(""), "\"\"");
  EXPECT_EQ(CanonicalString("<&>"), "\"<&>\"");
}

TEST(Utf16Less, OrdersByCodeUnits) {
  // Sorted order, each before all that follow.
  const std::vector<std::string> order = {
      "",  "B", "a", "ab", "\xC3\xA4" /* ä */,
      "\xF0\x9F\x98\x80" /* U+1F600: high surrogate D83D */,
      "\xEF\xBC\x81" /* U+FF01 */,
      "\xEF\xBF\xBD" /* U+FFFD */,
  };
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t j = 0; j < order.size(); ++j) {
      EXPECT_EQ(Utf16Less(order[i], order[j]), i < j) << i << " vs " << j;
    }
  }
  // An invalid byte sorts as U+FFFD.
  EXPECT_FALSE(Utf16Less("\xFF", "\xEF\xBF\xBD"));
  EXPECT_FALSE(Utf16Less("\xEF\xBF\xBD", "\xFF"));
}

TEST(NextPageToken, SkipsSpaceAndComments) {
  struct Case {
    const char* text;
    size_t from;
    size_t want;
  };
  const Case cases[] = {
      {"  x", 0, 2},
      {"// c\nx", 0, 5},
      {"// only", 0, 7},
      {"/* a */ /* b */x", 0, 15},
      {"/* open", 0, 7},
      {"\xFFx", 0, 0},
      {"\xE2\x80\xAFx", 0, 3},
      {"x  y", 1, 3},
      {"/", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NextPageToken(c.text, c.from), c.want) << c.text;
}

}  // namespace
}  // namespace fernwick::pageadmission
