#include "core/data/sheets/grid_writer.h"

#include <gtest/gtest.h>

#include "core/data/sheets/scan.h"

namespace fernwick::gridcodec {
namespace {

Cell GridWriterText(std::string t) {
  Cell c;
  c.Text = std::move(t);
  return c;
}

std::string Err(const base::Result<std::string>& r) { return r ? "ok: " + *r : r.error().message(); }

TEST(CellHTML, WritesAttributesInScannerOrder) {
  Cell full = GridWriterText("a<b>&c\"d\n");
  full.N = full.T = true;
  full.F = "=A1&\"<x>\"";
  full.V = "v&";
  full.Fmt = "0.00";
  full.Colspan = 2;
  full.Rowspan = 9999999;
  full.Style = "color:'red'";
  Cell flags;
  flags.N = flags.T = true;
  Cell empty_f;
  empty_f.F = "";
  Cell hidden;
  hidden.Hidden = true;
  const struct {
    std::optional<Cell> cell;
    std::string want;
  } cases[] = {
      {std::nullopt, "<td></td>"},
      {Cell{}, "<td></td>"},
      {flags, "<td n t></td>"},
      {empty_f, "<td f=\"\"></td>"},
      {hidden, "<td hidden></td>"},
      {full,
       "<td n t f=\"=A1&amp;&quot;<x>&quot;\" v=\"v&amp;\" fmt=\"0.00\" colspan=\"2\" rowspan=\"9999999\" "
       "style=\"color:'red'\">a&lt;b&gt;&amp;c\"d\n</td>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Err(CellHTML(c.cell)), "ok: " + c.want);
}

TEST(CellHTML, RefusesWhatTheScannerRefuses) {
  Cell one;
  one.Colspan = 1;
  Cell big;
  big.Rowspan = 10000000;
  Cell neg;
  neg.Colspan = -3;
  Cell hidden_text = GridWriterText("x");
  hidden_text.Hidden = true;
  Cell cr = GridWriterText("a\rb");
  Cell nul_attr;
  nul_attr.Style = std::string("a\0b", 3);
  const struct {
    Cell cell;
    std::string message;
  } cases[] = {
      {one, "grid codec: colspan must be a whole number from 2 to 9999999"},
      {big, "grid codec: rowspan must be a whole number from 2 to 9999999"},
      {neg, "grid codec: colspan must be a whole number from 2 to 9999999"},
      {hidden_text, "grid codec: a hidden cell holds no text"},
      {cr, "grid codec: cell text holds a carriage return or NUL"},
      {nul_attr, "grid codec: attribute value holds a carriage return or NUL"},
  };
  for (const auto& c : cases) EXPECT_EQ(Err(CellHTML(c.cell)), c.message);
  Row row;
  row.ID = "r\r";
  EXPECT_EQ(Err(RowHTML(row)), "grid codec: attribute value holds a carriage return or NUL");
}

TEST(RowHTML, DropsTrailingEmptyCellsOnly) {
  Row row;
  row.ID = "";
  row.Pos = "V";
  row.Cells = {std::nullopt, GridWriterText("x"), Cell{}, std::nullopt};
  EXPECT_EQ(Err(RowHTML(row)), "ok: <tr data-id=\"\" data-pos=\"V\"><td></td><td>x</td></tr>");
  row.Cells = {Cell{}, std::nullopt};
  row.Hidden = true;
  row.Style = "h:1";
  EXPECT_EQ(Err(RowHTML(row)), "ok: <tr data-id=\"\" data-pos=\"V\" hidden style=\"h:1\"></tr>");
}

TEST(RowHTML, ScannerReadsBackTheSameRecords) {
  Row row;
  row.ID = "r\"1&";
  row.Pos = "aV";
  row.Style = "s<>";
  Cell merged = GridWriterText("m & <m>");
  merged.Colspan = 2;
  merged.Fmt = "@";
  Cell covered;
  covered.Hidden = true;
  Cell formula;
  formula.F = "=SUM(A1:B2)";
  formula.V = "3";
  formula.N = true;
  formula.Text = "3";
  Cell typed = GridWriterText("007");
  typed.T = true;
  row.Cells = {merged, covered, std::nullopt, formula, typed, GridWriterText("tab\there\nline \xC3\xA9")};
  auto html = RowHTML(row);
  ASSERT_TRUE(html.has_value()) << html.error().message();
  std::string grid = "<table grid><tbody>\n" + *html + "\n</tbody></table>";
  std::optional<Row> got;
  ScanHooks hooks;
  hooks.OnRow = [&](size_t, size_t, size_t, Row&& r) {
    got = std::move(r);
    return base::Ok();
  };
  auto end = ScanGrid(grid, 0, &hooks);
  ASSERT_TRUE(end.has_value()) << end.error().message();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->ID, row.ID);
  EXPECT_EQ(got->Pos, row.Pos);
  EXPECT_EQ(got->Style, row.Style);
  ASSERT_EQ(got->Cells.size(), row.Cells.size());
  for (size_t i = 0; i < row.Cells.size(); i++) {
    ASSERT_EQ(got->Cells[i].has_value(), row.Cells[i].has_value()) << i;
    if (!row.Cells[i]) continue;
    const Cell &a = *got->Cells[i], &b = *row.Cells[i];
    EXPECT_TRUE(a.Text == b.Text && a.N == b.N && a.T == b.T && a.F == b.F && a.V == b.V && a.Fmt == b.Fmt &&
                a.Colspan == b.Colspan && a.Rowspan == b.Rowspan && a.Hidden == b.Hidden && a.Style == b.Style)
        << i;
  }
}

}  // namespace
}  // namespace fernwick::gridcodec
