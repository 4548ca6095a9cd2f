#include "core/data/sheets/rules.h"

#include <gtest/gtest.h>

namespace fernwick::gridcodec {
namespace {

Rule Base(std::string kind, std::string range = "A1") {
  Rule r;
  r.ID = "k";
  r.Pos = "p";
  r.Kind = std::move(kind);
  r.Range = std::move(range);
  return r;
}

TEST(RuleProblem, FirstProblemInStepOrder) {
  auto list_items = [](std::vector<std::string> items) {
    Rule r = Base("list");
    r.Items = std::move(items);
    return r;
  };
  auto when = [](std::string test) {
    Rule r = Base("when");
    r.Test = std::move(test);
    return r;
  };
  auto chart = [](std::string range) {
    Rule r = Base("chart", std::move(range));
    r.Source = "A1:B9";
    r.Type = "bar";
    return r;
  };
  std::string item255, item256, astral;
  item255.assign(255, 'x');
  item256.assign(256, 'x');
  astral = std::string(254, 'x') + "\xF0\x9F\x98\x80";  // 254 + 2 units
  const struct {
    std::string name;
    Rule rule;
    std::string want;
  } cases[] = {
      {"check, bare", Base("check"), ""},
      {"check with open", [] { Rule r = Base("check"); r.Open = true; return r; }(), "open is not a field of a check rule"},
      {"unknown kind", Base("List"), "unknown rule kind \"List\""},
      {"no id", [] { Rule r = Base("check"); r.ID.clear(); r.Pos.clear(); return r; }(), "a rule has no id"},
      {"no pos", [] { Rule r = Base("check"); r.Pos.clear(); r.Range.clear(); return r; }(), "a rule has no pos"},
      {"no range", Base("check", ""), "a rule has no range"},
      {"list with neither", Base("list"), "a list rule has items or a source, not both"},
      {"list with both", [&] { Rule r = list_items({"a"}); r.Source = "B1"; return r; }(),
       "a list rule has items or a source, not both"},
      {"list with empty items", list_items({}), "a list rule has 1 to 500 items"},
      {"list with 501 items", list_items(std::vector<std::string>(501, "a")), "a list rule has 1 to 500 items"},
      {"list with 500 items", list_items(std::vector<std::string>(500, "a")), ""},
      {"item of 255", list_items({item255}), ""},
      {"item of 256", list_items({item256}), "a list item is 1 to 255 characters"},
      {"item beyond U+FFFF counts two", list_items({astral}), "a list item is 1 to 255 characters"},
      {"empty item", list_items({"a", ""}), "a list item is 1 to 255 characters"},
      {"item with CR", list_items({"a\rb"}), "a list item holds a carriage return, a NUL or half a character"},
      {"item with half a character", list_items({"a\xC3"}),
       "a list item holds a carriage return, a NUL or half a character"},
      {"list with empty source", [] { Rule r = Base("list"); r.Source = ""; return r; }(), "a list rule has no source"},
      {"list with items and open", [&] { Rule r = list_items({"a"}); r.Open = true; return r; }(), ""},
      {"when without test", Base("when"), "unknown rule test null"},
      {"when with GT", when("GT"), "unknown rule test \"GT\""},
      {"gt without style", when("gt"), "a when rule has no style"},
      {"gt with empty a", [&] { Rule r = when("gt"); r.Style = "s"; r.A = ""; return r; }(), "a when rule has no a"},
      {"gt with b", [&] { Rule r = when("gt"); r.Style = "s"; r.A = "1"; r.B = "2"; return r; }(),
       "b is not a field of a when rule"},
      {"between needs b", [&] { Rule r = when("between"); r.Style = "s"; r.A = "1"; return r; }(),
       "a when rule has no b"},
      {"formula needs f", [&] { Rule r = when("formula"); r.Style = "s"; return r; }(), "a when rule has no f"},
      {"empty needs only style", [&] { Rule r = when("empty"); r.Style = "s"; return r; }(), ""},
      {"chart A1", chart("A1"), ""},
      {"chart full box", chart("A1:XFD9999999"), ""},
      {"chart single-cell box", chart("B2:B2"), ""},
      {"chart reversed", chart("B2:A1"),
       "a chart's range is A1 or A1:B2, top-left cell first, within XFD and row 9999999, with no $"},
      {"chart past XFD", chart("A1:XFE1"),
       "a chart's range is A1 or A1:B2, top-left cell first, within XFD and row 9999999, with no $"},
      {"chart lower case", chart("a1"),
       "a chart's range is A1 or A1:B2, top-left cell first, within XFD and row 9999999, with no $"},
      {"chart with $", chart("$A$1"),
       "a chart's range is A1 or A1:B2, top-left cell first, within XFD and row 9999999, with no $"},
      {"chart bad range and no source wins range", Base("chart", "B2:A1"),
       "a chart's range is A1 or A1:B2, top-left cell first, within XFD and row 9999999, with no $"},
      {"chart without source", [] { Rule r = Base("chart"); r.Type = "bar"; return r; }(), "a chart rule has no source"},
      {"chart without type", [] { Rule r = Base("chart"); r.Source = "A1"; return r; }(), "unknown chart type null"},
      {"chart type Pie", [&] { Rule r = chart("A1"); r.Type = "Pie"; return r; }(), "unknown chart type \"Pie\""},
      {"stacked pie", [&] { Rule r = chart("A1"); r.Type = "pie"; r.Stacked = true; return r; }(),
       "stacked is true or absent, and only on a column, bar or area chart"},
      {"empty title", [&] { Rule r = chart("A1"); r.Title = ""; return r; }(),
       "a chart title is 1 to 255 characters with no carriage return, NUL or half a character"},
      {"series columns", [&] { Rule r = chart("A1"); r.Series = "cols"; return r; }(), "series is rows or absent"},
      {"chart with items", [&] { Rule r = chart("A1"); r.Items = std::vector<std::string>{"a"}; return r; }(),
       "items is not a field of a chart rule"},
      {"scale without high", [] { Rule r = Base("scale"); r.Low = "#000000"; return r; }(), "a scale rule has no high"},
      {"scale upper-case low", [] { Rule r = Base("scale"); r.Low = "#ABCDEF"; r.High = "#ffffff"; return r; }(),
       "low is a color written #rrggbb"},
      {"scale empty mid", [] { Rule r = Base("scale"); r.Low = "#000000"; r.Mid = ""; r.High = "#ffffff"; return r; }(),
       "mid is a color written #rrggbb"},
      {"scale without mid", [] { Rule r = Base("scale"); r.Low = "#000000"; r.High = "#ffffff"; return r; }(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RuleProblem(&c.rule), c.want) << c.name;
  EXPECT_EQ(RuleProblem(nullptr), "a rule is a record");
}

TEST(ItemsJSON, EscapesOnlyWhatTheWriterEscapes) {
  EXPECT_EQ(ItemsJSON({}), "[]");
  EXPECT_EQ(ItemsJSON({"a", "b"}), "[\"a\",\"b\"]");
  EXPECT_EQ(ItemsJSON({"q\"b\\", "\b\f\n\r\t\x01", "<>&'/", "\xe2\x80\xa8\xe2\x80\xa9", "é"}),
            "[\"q\\\"b\\\\\",\"\\b\\f\\n\\r\\t\\u0001\",\"<>&'/\",\"\\u2028\\u2029\",\"é\"]");
}

}  // namespace
}  // namespace fernwick::gridcodec
