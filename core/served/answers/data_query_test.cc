#include "core/served/answers/data_query.h"

#include <gtest/gtest.h>

#include "core/data/values/errors.h"
#include "core/data/rules/relaxed_rules.h"
#include "core/data/rules/write_document.h"
#include "core/data/values/write_errors.h"
#include "core/served/answers/data_answers.h"

namespace fernwick::servedfront {
namespace {

std::string Text(const std::optional<OrderedObject>& o) {
  if (!o) return "<none>";
  auto s = JsonStringify(*o);
  return s ? *s : "<unwritable>";
}

constexpr std::string_view kMalformed =
    R"({"error":"Invalid extraction rules","message":"Failed to parse extraction rules. Check your JSON syntax."})";
constexpr std::string_view kOne = R"({"error":"Invalid extraction rules","message":"Provide exactly one data parameter."})";
constexpr std::string_view kMissing =
    R"({"error":"Missing data parameter","message":"Please provide extraction rules via ?data= parameter","example":"?data={title:\"h1\",items:\".item\"}"})";

TEST(ReadDataQuery, EveryShapeOfQuery) {
  struct Case {
    std::string query;
    bool found;
    std::string rules;
    std::string_view error;
  } cases[] = {
      {"", false, "", ""},
      {"q=%zz", false, "", ""},
      {"x=1&y", false, "", ""},
      {"data=%7Bt:%22h1%22%7D", true, "{t:\"h1\"}", ""},
      {"data={t:\"h1\"}", true, "{t:\"h1\"}", ""},
      {"a=1&data=h1+b", true, "h1 b", ""},
      {"d%61ta=h1", true, "h1", ""},
      {"data=", true, "", kMissing},
      {"data", true, "", kMissing},
      {"data=a&data=b", true, "", kOne},
      {"data=a;b", true, "", kMalformed},
      {"data=%zz", true, "", kMalformed},
      {"data=a&q=%zz", true, "", kMalformed},
      {"q=1;2&data=a", true, "", kMalformed},
      {"data=%zz&data=b", true, "", kMalformed},
      {"data=%C3%28", true, "", kMalformed},
  };
  for (const Case& c : cases) {
    DataQuery q = ReadDataQuery(c.query);
    EXPECT_EQ(q.found, c.found) << c.query;
    EXPECT_EQ(q.rules, c.rules) << c.query;
    EXPECT_EQ(Text(q.error), c.error.empty() ? "<none>" : std::string(c.error)) << c.query;
  }
}

TEST(PlainDataName, ShortestPageLeadOrIndex) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  } cases[] = {
      {"/", "index.html"},
      {"/notes/a.HTML/extra", "notes/a.HTML"},
      {"/a.html", "a.html"},
      {"/a.html/b.html", "a.html"},
      {"/x.fernwick", "x.fernwick"},
      {"/a.htmlx/b.html", "a.htmlx/b.html"},
      {"/docs/", std::nullopt},
      {"/docs", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainDataName(c.path), c.name) << c.path;
}

TEST(DataErrors, RulesAndSelectorsMapToTheirAnswers) {
  auto bad = dataapi::ParseRelaxed("{a:");
  ASSERT_FALSE(bad);
  std::string mapped = Text(MapQueryError(bad.error()));
  EXPECT_TRUE(mapped.starts_with(R"({"error":"Invalid extraction rules","message":"Failed to parse extraction rules. Check your JSON syntax.","details":")"))
      << mapped;
  EXPECT_TRUE(mapped.ends_with(R"(","example":"?data={title:\"h1\",items:\".item\"}"})")) << mapped;

  auto rules = dataapi::ParseRelaxed("{t:'p[['}");
  ASSERT_TRUE(rules);
  auto sel = APIExtractWithRules("<p>x</p>", *rules);
  ASSERT_FALSE(sel);
  EXPECT_TRUE(Text(MapQueryError(sel.error())).starts_with(
      R"({"error":"Invalid CSS selector","message":"One or more CSS selectors are invalid","details":)"));
  EXPECT_EQ(Text(MapQueryError(base::Error("other"))), "<none>");

  EXPECT_EQ(Text(MapAPITagError(dataapi::UnknownRulesVersion("3"))),
            R"({"error":"Unsupported rules version","message":"unknown rules version: 3. Library supports \"1\" and \"2\"."})");
  EXPECT_EQ(Text(MapAPITagError(dataapi::RulesParseErrorWrapping("bad tag", base::Error("cut short")))),
            R"({"error":"Malformed api rules tag","message":"The api rules tag body is not valid JSON.","details":"bad tag: cut short"})");
  EXPECT_EQ(Text(MapAPITagError(base::Error("other"))), "<none>");
}

TEST(DataErrors, WriteFailuresCarryTheirDetails) {
  dataapi::WriteDetails d;
  d.unknown_keys = {"x"};
  d.unmatched = {{"items[0]", ".row"}};
  d.refusals = {{"<script>", "code"}};
  d.mismatches = {{"a.b", "array", "scalar"}};
  EXPECT_EQ(Text(MapWriteError(dataapi::NoRulesTag("api"), d)),
            R"({"error":"No api rules tag","message":"This page has no rules tag with data-rules-name~=\"api\"."})");
  EXPECT_EQ(Text(MapWriteError(dataapi::WriteRejected(1, 1), d)),
            R"({"error":"Write rejected","message":"write rejected: 1 unknown key(s), 1 rule(s) with no matching element","details":{"unknownKeys":["x"],"unmatched":[{"path":"items[0]","selector":".row"}]}})");
  EXPECT_EQ(Text(MapWriteError(dataapi::WriteRejected(0, 0), {})).find(R"("details":{"unknownKeys":[],"unmatched":[]})") !=
                std::string::npos,
            true);
  EXPECT_EQ(Text(MapWriteError(dataapi::WriteRefused(1), d)),
            R"({"error":"Write refused","message":"write refused: 1 write(s) broke the content-only policy","details":[{"target":"<script>","reason":"code"}]})");
  EXPECT_EQ(Text(MapWriteError(dataapi::ShapeMismatch(1), d)),
            R"({"error":"Shape mismatch","message":"shape mismatch: 1 field(s) failed validation","details":[{"path":"a.b","expected":"array","got":"scalar"}]})");
  const base::Error grow = dataapi::EmptyListInsert({dataapi::Value("items"), dataapi::Value(2.0), dataapi::Value("tags")});
  EXPECT_TRUE(Text(MapWriteError(grow, d)).ends_with(R"(,"details":["items",2,"tags"]})")) << Text(MapWriteError(grow, d));
  EXPECT_EQ(Text(MapWriteError(dataapi::RuleTargetReadOnly("tagName"), d)),
            R"({"error":"Read-only rule","message":"cannot write to read-only DOM property \"tagName\""})");
  EXPECT_EQ(Text(MapWriteError(base::Error("disk"), d)), "<none>");
}

}  // namespace
}  // namespace fernwick::servedfront
