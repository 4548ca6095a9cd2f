#include "core/data/sheets/scan.h"

#include <gtest/gtest.h>

#include "core/data/sheets/range.h"
#include "core/data/sheets/test_grids.h"

namespace fernwick::gridcodec {
namespace {

struct Seen {
  Table table;
  std::vector<Col> cols;
  std::vector<std::tuple<size_t, size_t, size_t, Row>> rows;
  std::vector<std::tuple<size_t, size_t, bool>> groups;
  std::vector<std::tuple<size_t, size_t, Rule>> rules;
  std::vector<std::pair<size_t, size_t>> blocks;
  int tables = 0;
};

ScanHooks Collect(Seen* s) {
  ScanHooks h;
  h.OnTable = [s](const Table& t) {
    s->table = t;
    s->tables++;
    return base::Ok();
  };
  h.OnCol = [s](const Col& c) {
    s->cols.push_back(c);
    return base::Ok();
  };
  h.OnRow = [s](size_t a, size_t b, size_t i, Row&& r) {
    s->rows.emplace_back(a, b, i, std::move(r));
    return base::Ok();
  };
  h.OnGroup = [s](size_t a, size_t b, bool head) {
    s->groups.emplace_back(a, b, head);
    return base::Ok();
  };
  h.OnRule = [s](size_t a, size_t b, Rule&& r) {
    s->rules.emplace_back(a, b, std::move(r));
    return base::Ok();
  };
  h.OnRules = [s](size_t a, size_t b) {
    s->blocks.emplace_back(a, b);
    return base::Ok();
  };
  return h;
}

TEST(ScanGrid, CanonicalGridReportsEveryPieceWithItsBytes) {
  std::string page = "<p>before</p>" + std::string(kCanonical) + "<not examined";
  size_t at = page.find("<table grid");
  Seen s;
  ScanHooks hooks = Collect(&s);
  auto end = ScanGrid(page, at, &hooks);
  ASSERT_TRUE(end.has_value()) << end.error().message();
  EXPECT_EQ(*end, at + kCanonical.size());

  EXPECT_EQ(s.tables, 1);
  EXPECT_EQ(s.table.FreezeCols, 1);
  EXPECT_TRUE(s.table.Stale);
  ASSERT_EQ(s.cols.size(), 2u);
  EXPECT_EQ(s.cols[0].ID, "c1");
  EXPECT_FALSE(s.cols[0].Fmt.has_value());
  EXPECT_FALSE(s.cols[0].Width.has_value());
  EXPECT_EQ(s.cols[1].Fmt, "0.00");
  EXPECT_TRUE(s.cols[1].Hidden);
  EXPECT_EQ(s.cols[1].Width, 120);

  ASSERT_EQ(s.rows.size(), 5u);
  std::vector<std::string> ids;
  for (size_t i = 0; i < s.rows.size(); i++) {
    auto& [a, b, index, row] = s.rows[i];
    EXPECT_EQ(index, i);
    std::string_view span = std::string_view(page).substr(a, b - a);
    EXPECT_TRUE(span.starts_with("<tr data-id=\"" + row.ID + "\"")) << span;
    EXPECT_TRUE(span.ends_with("</tr>")) << span;
    EXPECT_EQ(row.Frozen, i == 0);
  }
  const Row& r1 = std::get<3>(s.rows[1]);
  EXPECT_TRUE(r1.Hidden);
  EXPECT_EQ(r1.Style, "color:red");
  ASSERT_EQ(r1.Cells.size(), 2u);
  EXPECT_TRUE(r1.Cells[0]->T);
  EXPECT_EQ(r1.Cells[0]->Text, "007");
  const Cell& formula = *r1.Cells[1];
  EXPECT_TRUE(formula.N);
  EXPECT_EQ(formula.F, "=1+1");
  EXPECT_EQ(formula.V, "2");
  EXPECT_EQ(formula.Fmt, "0.00");
  EXPECT_EQ(formula.Style, "x");
  EXPECT_EQ(formula.Text, "2.00");

  const Row& r2 = std::get<3>(s.rows[2]);
  ASSERT_EQ(r2.Cells.size(), 4u);
  EXPECT_FALSE(r2.Cells[0].has_value());
  EXPECT_EQ(r2.Cells[1]->Text, "<a> & \"q\"");
  EXPECT_EQ(r2.Cells[1]->Colspan, 2);
  EXPECT_EQ(r2.Cells[1]->Rowspan, 3);
  ASSERT_TRUE(r2.Cells[2].has_value());
  EXPECT_TRUE(r2.Cells[2]->Hidden);
  EXPECT_TRUE(std::get<3>(s.rows[3]).Cells.empty());

  ASSERT_EQ(s.groups.size(), 3u);
  const bool heads[] = {true, false, false};
  for (size_t i = 0; i < 3; i++) {
    auto [a, b, head] = s.groups[i];
    EXPECT_EQ(head, heads[i]);
    std::string_view span = std::string_view(page).substr(a, b - a);
    EXPECT_TRUE(span.starts_with(head ? "<thead>" : "<tbody>"));
    EXPECT_TRUE(span.ends_with(head ? "</thead>" : "</tbody>"));
  }

  ASSERT_EQ(s.rules.size(), 2u);
  const Rule& list = std::get<2>(s.rules[0]);
  EXPECT_EQ(list.Items, (std::vector<std::string>{"x", "a\"b"}));
  EXPECT_TRUE(list.Open);
  const Rule& when = std::get<2>(s.rules[1]);
  EXPECT_EQ(when.Test, "gt");
  EXPECT_EQ(when.A, "5");
  std::string_view rule_span =
      std::string_view(page).substr(std::get<0>(s.rules[1]), std::get<1>(s.rules[1]) - std::get<0>(s.rules[1]));
  EXPECT_TRUE(rule_span.starts_with("<rule data-id=\"k2\""));
  EXPECT_TRUE(rule_span.ends_with("></rule>"));
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_EQ(page.substr(s.blocks[0].first, 16), "<template rules>");
  EXPECT_EQ(page.substr(s.blocks[0].second - 11, 11), "</template>");
}

TEST(ScanGrid, AcceptsTheFormsTheGrammarAllows) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"bare grid", "<table grid></table>"},
      {"largest count", "<table grid freeze-cols=\"9999999\"></table>"},
      {"empty column group and body", "<table grid><colgroup></colgroup><tbody></tbody></table>"},
      {"white space of spaces, tabs and line feeds",
       "<table grid>\n\t <colgroup>\n <col data-id=\"a\" data-pos=\"1\">\t</colgroup> <tbody>\n\t"
       "<tr data-id=\"r\" data-pos=\"1\"><td>a</td></tr>\n \t</tbody>\n</table>"},
      {"raw < > and apostrophe in an attribute value",
       "<table grid><tbody><tr data-id=\"a<b>'c\" data-pos=\"1\"><td>x</td></tr></tbody></table>"},
      {"cell with only n", "<table grid><tbody><tr data-id=\"r\" data-pos=\"1\"><td n></td></tr></tbody></table>"},
      {"col width zero", "<table grid><colgroup><col data-id=\"a\" data-pos=\"1\" style=\"width:0px\"></colgroup></table>"},
      {"escaped U+2028 in items",
       "<table grid><template rules><rule data-id=\"k\" data-pos=\"p\" kind=\"list\" range=\"A1\" "
       "items=\"[&quot;\\u2028&quot;]\"></rule></template></table>"},
  };
  for (const auto& [name, grid] : cases) {
    auto end = ScanGrid(grid, 0);
    ASSERT_TRUE(end.has_value()) << name << ": " << end.error().message();
    EXPECT_EQ(*end, grid.size()) << name;
  }
}

TEST(ScanGrid, EmptyCellsAndCellsWithOnlyFlags) {
  auto sheet = GridModel(
      "<table grid><tbody><tr data-id=\"r\" data-pos=\"1\"><td></td><td n></td><td> </td></tr></tbody></table>", 0);
  ASSERT_TRUE(sheet.has_value()) << sheet.error().message();
  const auto& cells = sheet->Rows[0].Cells;
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_FALSE(cells[0].has_value());
  EXPECT_TRUE(cells[1]->N);
  EXPECT_EQ(cells[1]->Text, "");
  EXPECT_EQ(cells[2]->Text, " ");
}

// Each case marks with "@@" where the refusal must be placed.
TEST(ScanGrid, RefusesEachBreakOfTheFormWithWhatAndWhere) {
  const std::string rule_start = "<table grid><template rules>\n@@<rule data-id=\"k\" data-pos=\"p\" ";
  const std::string row = "<table grid><tbody><tr data-id=\"r\" data-pos=\"p\">";
  const std::string end_row = "</tr></tbody></table>";
  const struct {
    std::string markup;
    std::string why;
  } cases[] = {
      {"@@<table Grid></table>", "expected \"<table grid\""},
      {"@@ <table grid></table>", "expected \"<table grid\""},
      {"<table grid stale@@ x></table>", "expected \">\""},
      {"<table grid@@ class=\"x\"></table>", "expected \">\""},
      {"<table grid@@  stale></table>", "expected \">\""},
      {"<table grid stale@@ freeze-cols=\"1\"></table>", "expected \">\""},
      {"<table grid freeze-cols=\"@@0\"></table>", "count below 1"},
      {"<table grid freeze-cols=\"@@01\"></table>", "count with a leading zero"},
      {"<table grid freeze-cols=\"@@12345678\"></table>", "bad count"},
      {"<table grid freeze-cols=\"@@x\"></table>", "bad count"},
      {"<table grid freeze-cols=\"1@@ \"></table>", "expected \"\\\"\""},
      {"<table grid><colgroup>@@<col data-id='a' data-pos=\"1\"></colgroup></table>", "expected \"<col data-id=\\\"\""},
      {"<table grid><colgroup><col data-id=\"a\"@@data-pos=\"1\"></colgroup></table>", "expected \" data-pos=\\\"\""},
      {"<table grid><colgroup><col data-id=\"a\" data-pos=\"1\"@@ style=\"height:3px\"></colgroup></table>",
       "expected \">\""},
      {"<table grid><colgroup><col data-id=\"a\" data-pos=\"1\" style=\"width:40@@\"></colgroup></table>",
       "expected \"px\\\"\""},
      {"<table grid><colgroup><col data-id=\"@@abc", "open attribute value"},
      {row + "<td>a</td><td></td>@@" + end_row, "a row that ends with an empty cell"},
      {row + "<td>a</td>@@ <td>b</td>" + end_row, "expected \"<td\""},
      {row + "@@\n<td>b</td>" + end_row, "expected \"<td\""},
      {row + "<td>@@a>b</td>" + end_row, "character \">\" outside the grammar"},
      {row + "<td>@@a\rb</td>" + end_row, "character \"\\r\" outside the grammar"},
      {row + "<td>@@&quot;</td>" + end_row, "character \"&\" outside the grammar"},
      {row + "<td>@@x&#65;</td>" + end_row, "character \"&\" outside the grammar"},
      {row + "<td f=\"@@&lt;\">x</td>" + end_row, "character \"&\" outside the grammar"},
      {row + "<td f=\"@@a" + std::string(1, '\0') + "b\">x</td>" + end_row, "character \"\\x00\" outside the grammar"},
      {row + "<td>@@\xff</td>" + end_row, "text that is not valid UTF-8"},
      {row + "<td>@@abc", "open cell"},
      {row + "<td>a@@<b></td>" + end_row, "expected \"</td>\""},
      {row + "<td hidden>@@x</td>" + end_row, "a hidden cell with text"},
      {row + "<td colspan=\"@@1\">x</td>" + end_row, "count below 2"},
      {row + "<td t@@ n>x</td>" + end_row, "expected \">\""},
      {row + "<td@@ N>x</td>" + end_row, "expected \">\""},
      {row + "<td@@ hiddenx>x</td>" + end_row, "expected \">\""},
      {"<table grid><tbody>@@<TR data-id=\"r\" data-pos=\"p\"></TR></tbody></table>", "expected \"<tr data-id=\\\"\""},
      {"<table grid><tbody>\n</tbody>@@<thead>\n</thead></table>", "expected \"</table>\""},
      {"<table grid>@@<template rules>\n</template></table>", "an empty rules block"},
      {"<table grid>@@<template rules></template></table>", "an empty rules block"},
      {rule_start + "kind=\"list\" range=\"A1\" items=\"[&quot;a&quot;, &quot;b&quot;]\"></rule></template></table>",
       "rule items that are not a list written as the writer writes it"},
      {rule_start + "kind=\"list\" range=\"A1\" items=\"null\"></rule></template></table>",
       "rule items that are not JSON"},
      {rule_start + "kind=\"list\" range=\"A1\" items=\"[1]\"></rule></template></table>",
       "rule items that are not JSON"},
      {rule_start + "kind=\"list\" range=\"A1\" items=\"[&quot;\xe2\x80\xa8&quot;]\"></rule></template></table>",
       "rule items that are not a list written as the writer writes it"},
      {rule_start + "kind=\"when\" range=\"A1\" style=\"s\" test=\"gt\" a=\"1\"></rule></template></table>",
       "unknown rule test null"},
      {rule_start + "kind=\"check\" range=\"A1\" open></rule></template></table>", "open is not a field of a check rule"},
      {rule_start + "kind=\"check\" range=\"A&x1\"></rule></template></table>", "character \"&\" outside the grammar"},
      {"<table grid><template rules>\n<rule data-id=\"k\" data-pos=\"p\"@@ range=\"A1\"></rule></template></table>",
       "expected \" kind=\\\"\""},
      {"<table grid><template rules>\n<rule data-id=\"k\" data-pos=\"p\" kind=\"check\" range=\"A1\"@@ x></rule>"
       "</template></table>",
       "expected \"></rule>\""},
  };
  for (const auto& c : cases) {
    size_t at = c.markup.find("@@");
    ASSERT_NE(at, std::string::npos) << c.markup;
    std::string text = c.markup.substr(0, at) + c.markup.substr(at + 2);
    auto end = ScanGrid(text, 0);
    ASSERT_FALSE(end.has_value()) << c.markup;
    EXPECT_EQ(end.error().code(), kMissCode);
    EXPECT_EQ(end.error().message(), "grid codec: " + c.why + " at " + std::to_string(at)) << c.markup;
    auto miss = AsMiss(end.error());
    ASSERT_TRUE(miss.has_value());
    EXPECT_EQ(miss->Why, c.why);
    EXPECT_EQ(miss->At, at);
  }
}

TEST(ScanGrid, OffsetOutsideAGridIsRefusedWhereItPoints) {
  auto past = ScanGrid("<table grid></table>", 99);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().message(), "grid codec: expected \"<table grid\" at 99");
  auto inside = ScanGrid("<p><table grid></table>", 0);
  ASSERT_FALSE(inside.has_value());
  EXPECT_EQ(inside.error().message(), "grid codec: expected \"<table grid\" at 0");
}

TEST(ScanGrid, HookErrorsPassOutUnchangedAndEarlierHooksStayCalled) {
  ScanHooks hooks;
  int rows = 0;
  hooks.OnRow = [&](size_t, size_t, size_t index, Row&&) -> base::Status {
    rows++;
    if (index == 1) return base::Fail("caller: stop here", "stop");
    return base::Ok();
  };
  auto end = ScanGrid(kCanonical, 0, &hooks);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().message(), "caller: stop here");
  EXPECT_EQ(end.error().code(), "stop");
  EXPECT_FALSE(AsMiss(end.error()).has_value());
  EXPECT_EQ(rows, 2);

  // A refusal after some rows leaves the rows already reported.
  std::string broken = std::string(kCanonical);
  broken.replace(broken.find("<td>last</td>"), 13, "<td>last</td><td></td>");
  Seen s;
  ScanHooks collect = Collect(&s);
  ASSERT_FALSE(ScanGrid(broken, 0, &collect).has_value());
  EXPECT_EQ(s.rows.size(), 4u);
  EXPECT_TRUE(s.rules.empty());
}

}  // namespace
}  // namespace fernwick::gridcodec

namespace fernwick::gridcodec {
namespace {

TEST(CountGridFrame, CountsRowAndColumnTags) {
  GridFrameSize size = CountGridFrame(kCanonical);
  EXPECT_EQ(size.rows, 5u);
  EXPECT_EQ(size.cols, 2u);
}

TEST(CountGridFrame, StepsOverAttributeValues) {
  // A formula and a style that hold the bytes of a row and a column tag.
  const std::string grid =
      "<table grid><colgroup><col data-id=\"c1\" data-pos=\"a\" fmt=\"x<col data-id=\"></colgroup>"
      "<tbody><tr data-id=\"r1\" data-pos=\"a\"><td f=\"=&quot;<tr data-id=\" v=\"a<tr data-id=\">x</td></tr>"
      "</tbody></table>";
  ASSERT_TRUE(ScanGrid(grid, 0).has_value()) << ScanGrid(grid, 0).error().message();
  GridFrameSize size = CountGridFrame(grid);
  EXPECT_EQ(size.rows, 1u);
  EXPECT_EQ(size.cols, 1u);
}

}  // namespace
}  // namespace fernwick::gridcodec
