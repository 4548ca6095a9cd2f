#include "core/data/sheets/tree_model.h"

#include <gtest/gtest.h>

#include "core/data/sheets/digest.h"
#include "core/data/sheets/range.h"
#include "core/data/sheets/test_grids.h"
#include "lib/html/parse.h"
#include "lib/json/writer.h"

namespace fernwick::gridcodec {
namespace {

// The sheet of the first table of a parsed page.
Sheet ModelOf(std::string_view page) {
  auto doc = html::Parse(page);
  EXPECT_TRUE(doc.has_value());
  for (html::Node* n = (*doc)->root(); n; n = html::NextInTree(n, (*doc)->root()))
    if (n->IsHtml("table")) return TreeModel(n);
  ADD_FAILURE() << "no table in " << page;
  return {};
}

std::string JsonOf(const Sheet& s) { return json::Write(ToJson(s), json::GoNoHtmlOptions()).value(); }

TEST(TreeModel, AgreesWithTheStrictScannerOnCanonicalGrids) {
  const std::string_view grids[] = {
      kCanonical,
      "<table grid></table>",
      "<table grid><colgroup><col data-id=\"a\" data-pos=\"1\" style=\"width:7px\"></colgroup>\n<tbody>\n"
      "<tr data-id=\"r\" data-pos=\"1\"><td v=\"\">x</td><td></td><td>&amp;&lt;</td></tr>\n</tbody></table>",
  };
  for (std::string_view grid : grids) {
    auto strict = GridModel(grid, 0);
    ASSERT_TRUE(strict.has_value()) << strict.error().message();
    Sheet lenient = ModelOf("<!doctype html><body>" + std::string(grid));
    EXPECT_EQ(JsonOf(lenient), JsonOf(*strict));
    EXPECT_EQ(GridDigest(lenient), GridDigest(*strict));
    EXPECT_EQ(Tab(lenient), Tab(*strict));
  }
}

TEST(TreeModel, ReadsWhatTheParserMadeAndLeavesOutWhatItCannotUse) {
  Sheet empty = ModelOf("<table></table>");
  EXPECT_EQ(empty.FreezeCols, 0);
  EXPECT_FALSE(empty.Stale);
  EXPECT_TRUE(empty.Cols.empty());
  EXPECT_TRUE(empty.Rows.empty());
  EXPECT_FALSE(empty.Rules.has_value());
  EXPECT_EQ(JsonOf(empty), "{\"cols\":[],\"rows\":[]}");

  Sheet s = ModelOf(
      "<table grid freeze-cols=' 03 ' stale=no>"
      "<col data-id=c0 style='color:red; min-width: 40px'>"
      "<colgroup><col data-pos=p1 fmt='' hidden style='width:12345678px;width:5px'></colgroup>"
      "<tbody><tr data-id=b1 style=x><td colspan=1></td><td><!-- note --></td><td> </td>"
      "<th hidden>gone</th><td rowspan=' 2 '>a&#13;\nb&#13;c</td><td></td></tr></tbody>"
      "<thead><tr data-id=h1><td>head</td></tr></thead>"
      "<tfoot><tr data-id=f1><td t n>1</td></tr></tfoot>"
      "<template><rule data-id=x data-pos=p kind=check range=A1></rule></template>"
      "<template rules>"
      "<rule data-id=k1 data-pos=p kind=list range=A1 items='[ \"a\" , \"b\" ]'></rule>"
      "<rule data-id=k2 data-pos=p kind=list range=A1 items='{\"a\":1}'></rule>"
      "<rule data-id=k3 data-pos=p kind=list range=A1 items='null'></rule>"
      "<rule data-id=k4 data-pos=p kind=check range=A1 open></rule>"
      "</template><template rules><rule data-id=k5 data-pos=p kind=check range=B2 foo=bar></rule></template>"
      "<caption>title<b>no</b></caption>"
      "</table>");
  EXPECT_EQ(s.FreezeCols, 3);
  EXPECT_TRUE(s.Stale);
  ASSERT_EQ(s.Cols.size(), 2u);
  EXPECT_EQ(s.Cols[0].ID, "c0");
  EXPECT_EQ(s.Cols[0].Width, 40);
  EXPECT_EQ(s.Cols[1].Pos, "p1");
  EXPECT_EQ(s.Cols[1].Fmt, "");
  EXPECT_TRUE(s.Cols[1].Hidden);
  EXPECT_EQ(s.Cols[1].Width, 5);

  ASSERT_EQ(s.Rows.size(), 3u);
  EXPECT_EQ(s.Rows[0].ID, "h1");
  EXPECT_TRUE(s.Rows[0].Frozen);
  EXPECT_EQ(s.Rows[1].ID, "b1");
  EXPECT_FALSE(s.Rows[1].Frozen);
  EXPECT_EQ(s.Rows[1].Style, "x");
  EXPECT_EQ(s.Rows[2].ID, "f1");
  const auto& cells = s.Rows[1].Cells;
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_FALSE(cells[0].has_value());  // colspan 1 is no count
  EXPECT_FALSE(cells[1].has_value());  // a comment is no text
  EXPECT_EQ(cells[2]->Text, " ");
  EXPECT_TRUE(cells[3]->Hidden);
  EXPECT_EQ(cells[3]->Text, "");
  EXPECT_EQ(cells[4]->Text, "a\nb\nc");
  EXPECT_EQ(cells[4]->Rowspan, 2);
  EXPECT_FALSE(cells[5].has_value());  // trailing empty cells are kept
  EXPECT_TRUE(s.Rows[2].Cells[0]->T);

  ASSERT_TRUE(s.Rules.has_value());
  ASSERT_EQ(s.Rules->size(), 2u);
  EXPECT_EQ((*s.Rules)[0].ID, "k1");
  EXPECT_EQ((*s.Rules)[0].Items, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*s.Rules)[1].ID, "k5");

  EXPECT_FALSE(ModelOf("<table><template rules><rule kind=nope></rule></template></table>").Rules.has_value());
}

TEST(TreeCount, ReadsCountsLeniently) {
  const struct {
    const char* value;
    int64_t min;
    std::optional<int64_t> want;
  } cases[] = {
      {" 03 ", 1, 3}, {"0", 1, std::nullopt}, {"abc", 1, std::nullopt}, {"10000000", 1, std::nullopt},
      {"9999999", 1, 9999999}, {"0000002", 2, 2}, {"1", 2, std::nullopt}, {"", 1, std::nullopt},
      {"\xC2\xA0" "4\xE3\x80\x80", 2, 4}, {"4.0", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string v = c.value;
    EXPECT_EQ(TreeCount(&v, c.min), c.want) << c.value;
  }
  EXPECT_EQ(TreeCount(nullptr, 1), std::nullopt);
  EXPECT_EQ(CleanText(std::string("a\r\nb\rc\0d", 9)), "a\nb\ncd");
}

}  // namespace
}  // namespace fernwick::gridcodec
