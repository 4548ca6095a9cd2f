#include "core/data/sheets/grid_patch.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/data/sheets/scan.h"
#include "lib/json/reader.h"

namespace fernwick::gridcodec {
namespace {

constexpr std::string_view kCols =
    "<table grid><colgroup><col data-id=\"c1\" data-pos=\"a\"><col data-id=\"c2\" data-pos=\"b\" fmt=\"0.00\">"
    "<col data-id=\"c3\" data-pos=\"c\"></colgroup>\n";
constexpr std::string_view kHead = "<thead>\n<tr data-id=\"h\" data-pos=\"a\"><td>Name</td><td>Amount</td></tr>\n</thead>";
constexpr std::string_view kR1 = "<tr data-id=\"r1\" data-pos=\"b\"><td>x</td><td colspan=\"2\">m</td><td hidden></td></tr>";
constexpr std::string_view kR2 = "<tr data-id=\"r2\" data-pos=\"c\"><td fmt=\"@\" style=\"s\">old</td></tr>";
constexpr std::string_view kRules =
    "<template rules>\n<rule data-id=\"k1\" data-pos=\"a\" kind=\"when\" range=\"B2\" test=\"gt\" a=\"5\" "
    "style=\"color:red\"></rule>\n</template>";

std::string Grid() {
  return fmt::format("{}{}<tbody>\n{}\n{}\n</tbody>{}</table>", kCols, kHead, kR1, kR2, kRules);
}

json::Array Ops(std::string_view text) {
  auto v = json::Read(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v->array();
}

// Ids n0, n1, ... in turn.
std::function<std::string()> Counter() {
  auto n = std::make_shared<int>(0);
  return [n] { return fmt::format("n{}", (*n)++); };
}

std::string Replace(std::string s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return s.replace(at, from.size(), to);
}

TEST(PatchGrid, RangeRewritesOnlyItsRowsAndTheStartTag) {
  std::string grid = Grid();
  auto got = PatchGrid(grid, Ops(R"([{"range":"A3","values":[["new",5]]}])"), Counter());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  std::string want = Replace(grid, kR2, "<tr data-id=\"r2\" data-pos=\"c\"><td fmt=\"@\" style=\"s\">new</td><td n>5</td></tr>");
  want = Replace(want, "<table grid>", "<table grid stale>");  // 5 under the "0.00" column
  EXPECT_EQ(got->HTML, want);
  EXPECT_EQ(got->Counts.Cells, 2);
  EXPECT_EQ(got->Counts.Rows, 0);
  EXPECT_TRUE(got->Stale);
  EXPECT_TRUE(ScanGrid(got->HTML, 0).has_value());
}

TEST(PatchGrid, SingleCellAnchorsABlockOfAnyShape) {
  std::string grid = Grid();
  auto got = PatchGrid(grid, Ops(R"([{"range":"A2","values":[["a","b"],["c"]]}, {"range":"A2","values":[["z"]]}])"));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  // The second operation sees the first; B2 keeps its merge.
  std::string want = Replace(grid, kR1, "<tr data-id=\"r1\" data-pos=\"b\"><td>z</td><td colspan=\"2\">b</td><td hidden></td></tr>");
  want = Replace(want, kR2, "<tr data-id=\"r2\" data-pos=\"c\"><td fmt=\"@\" style=\"s\">c</td></tr>");
  EXPECT_EQ(got->HTML, want);
  EXPECT_EQ(got->Counts.Cells, 4);
  EXPECT_FALSE(got->Stale);
}

TEST(PatchGrid, ValuesBecomeCells) {
  const struct {
    const char* value;
    const char* cell;
    bool stale;
  } cases[] = {
      {"\"123\"", "<td t>123</td>", false},
      {"\"TRUE\"", "<td t>TRUE</td>", false},
      {"\"abc\"", "<td>abc</td>", false},
      {"true", "<td>TRUE</td>", false},
      {"0.1", "<td n>0.1</td>", false},
      {"\"a\\r\\nb\\rc\"", "<td>a\nb\nc</td>", false},
      {"\"=a1+1\"", "<td f=\"=a1+1\"></td>", true},
      {"\"\"", "", false},
      {"null", "", false},
  };
  for (const auto& c : cases) {
    std::string grid = Grid();
    auto got = PatchGrid(grid, Ops(fmt::format(R"([{{"range":"C3","values":[[{}]]}}])", c.value)));
    ASSERT_TRUE(got.has_value()) << c.value << ": " << got.error().message();
    std::string row = std::string(kR2);
    if (*c.cell) row = Replace(row, "</tr>", std::string("<td></td>") + c.cell + "</tr>");
    std::string want = Replace(grid, kR2, row);
    if (c.stale) want = Replace(want, "<table grid>", "<table grid stale>");
    EXPECT_EQ(got->HTML, want) << c.value;
    EXPECT_EQ(got->Stale, c.stale) << c.value;
  }
  // A value written over a formula removes it; the cell's format and style stay.
  std::string grid = Grid();
  auto f = PatchGrid(grid, Ops(R"([{"range":"A3","values":[["=1"]]},{"range":"A3","values":[[""]]}])"));
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->HTML, Replace(grid, kR2, "<tr data-id=\"r2\" data-pos=\"c\"><td fmt=\"@\" style=\"s\"></td></tr>"));
  EXPECT_FALSE(f->Stale);
}

TEST(PatchGrid, RefusalsLeaveNothing) {
  const struct {
    const char* ops;
    const char* code;
    const char* message;
  } cases[] = {
      {"[]", "bad_patch", "patch is a non-empty list of operations"},
      {"[5]", "bad_patch", "an operation is { range, values } or { append }"},
      {R"([{"range":"A1","append":[[1]]}])", "bad_patch", "an operation is { range, values } or { append }"},
      {R"([{"range":5,"values":[[1]]}])", "bad_patch", "an operation is { range, values } or { append }"},
      {R"([{"range":"A1","values":[]}])", "bad_patch", "values is a non-empty array of rows, each an array of values"},
      {R"([{"range":"A1","values":[1]}])", "bad_patch", "values is a non-empty array of rows, each an array of values"},
      {R"([{"append":[]}])", "bad_patch", "append is a non-empty array of rows, each an array of values"},
      {R"([{"range":"A1:B2","values":[[1,2,3],[4,5,6]]}])", "bad_patch", "values must be 2 rows of 2 for range A1:B2"},
      {R"([{"range":"A3","values":[[1],[2]]}])", "outside_sheet",
       "range A3 reaches past the sheet's rows or columns; append new rows instead"},
      {R"([{"range":"C1","values":[[1,2]]}])", "outside_sheet",
       "range C1 reaches past the sheet's rows or columns; append new rows instead"},
      {R"([{"append":[[1,2,3,4]]}])", "outside_sheet", "an appended row has more values than the sheet has columns"},
      {R"([{"range":"C2","values":[[null]]}])", "covered_cell", "range C2 writes into a merged cell's covered position"},
      {R"([{"range":"A1","values":[[1e400]]}])", "bad_value", "Infinity is not a finite number"},
      {R"([{"range":"A1","values":[[-1e400]]}])", "bad_value", "-Infinity is not a finite number"},
      {R"([{"range":"A1","values":[["a\u0000"]]}])", "bad_value", "text holds a NUL character"},
      {R"([{"range":"A1","values":[[[1]]]}])", "bad_value", "a value is a number, true, false, text or null"},
      {R"([{"range":"A1","values":[[1]]},{"range":"a1","values":[[1]]}])", "bad_range",
       "range \"a1\" is not an A1 cell or rectangle such as B2 or A1:C3"},
  };
  for (const auto& c : cases) {
    auto got = PatchGrid(Grid(), Ops(c.ops));
    ASSERT_FALSE(got.has_value()) << c.ops;
    EXPECT_EQ(got.error().code(), c.code) << c.ops;
    EXPECT_EQ(got.error().message(), c.message) << c.ops;
  }
  auto miss = PatchGrid("<table grid><tbody><tr></tr></tbody></table>", Ops(R"([{"append":[[1]]}])"));
  ASSERT_FALSE(miss.has_value());
  EXPECT_TRUE(AsMiss(miss.error()).has_value());
}

TEST(PatchGrid, AppendFillsTheLastBodyGroupThenOpensNewOnes) {
  std::string grid = Grid();
  auto got = PatchGrid(grid, Ops(R"([{"append":[[1,"=A1",null],[null,null,"x"]]}])"), Counter());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  std::string want = Replace(grid, std::string(kR2) + "\n</tbody>",
                             std::string(kR2) +
                                 "\n<tr data-id=\"n0\" data-pos=\"o\"><td n>1</td><td f=\"=A1\"></td></tr>\n"
                                 "<tr data-id=\"n1\" data-pos=\"u\"><td></td><td></td><td>x</td></tr>\n</tbody>");
  want = Replace(want, "<table grid>", "<table grid stale>");  // a formula
  EXPECT_EQ(got->HTML, want);
  EXPECT_EQ(got->Counts.Cells, 3);
  EXPECT_EQ(got->Counts.Rows, 2);
}

// A grid with `body` rows in one body group, or with a head group only
// when body < 0.
std::string SizedGrid(int body, bool rules) {
  std::string g = fmt::format("{}{}", kCols, kHead);
  if (body >= 0) {
    g += "<tbody>\n";
    for (int i = 0; i < body; i++) g += fmt::format("<tr data-id=\"b{}\" data-pos=\"b{}\"><td>{}</td></tr>\n", i, i + 1, i);
    g += "</tbody>";
  }
  return g + (rules ? std::string(kRules) : "") + "</table>";
}

std::vector<int64_t> GroupRows(std::string_view html) {
  std::vector<std::pair<size_t, size_t>> groups;
  std::vector<size_t> rows;
  ScanHooks hooks;
  hooks.OnGroup = [&](size_t s, size_t e, bool head) {
    if (!head) groups.emplace_back(s, e);
    return base::Ok();
  };
  hooks.OnRow = [&](size_t s, size_t, size_t, Row&&) {
    rows.push_back(s);
    return base::Ok();
  };
  EXPECT_TRUE(ScanGrid(html, 0, &hooks).has_value());
  std::vector<int64_t> out;
  for (auto [s, e] : groups) out.push_back(std::count_if(rows.begin(), rows.end(), [&](size_t r) { return r > s && r < e; }));
  return out;
}

TEST(PatchGrid, AppendGroupSizes) {
  const struct {
    int body;
    bool rules;
    int append;
    std::vector<int64_t> groups;
  } cases[] = {
      {48, true, 5, {50, 3}},
      {50, false, 120, {50, 50, 50, 20}},
      {-1, true, 3, {3}},
      {0, false, 51, {50, 1}},
  };
  for (const auto& c : cases) {
    std::string grid = SizedGrid(c.body, c.rules);
    std::string rows = "[";
    for (int i = 0; i < c.append; i++) rows += fmt::format("{}[{}]", i ? "," : "", i);
    auto got = PatchGrid(grid, Ops(fmt::format(R"([{{"append":{}]}}])", rows)), Counter());
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(GroupRows(got->HTML), c.groups) << c.body << " " << c.append;
    EXPECT_EQ(got->Counts.Rows, c.append);
    EXPECT_FALSE(got->Stale);
    // Everything before the first insertion stays byte for byte.
    size_t keep = grid.find(c.rules ? "<template rules>" : "</table>");
    if (c.body >= 0) keep = grid.rfind("</tbody>");
    EXPECT_EQ(got->HTML.substr(0, keep), grid.substr(0, keep));
    EXPECT_TRUE(got->HTML.ends_with(grid.substr(keep)));
  }
  // New groups in a grid without rules sit before "</table>", one text.
  auto empty = PatchGrid(SizedGrid(-1, false), Ops(R"([{"append":[[1]]}])"), Counter());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->HTML.ends_with(
      "</thead><tbody>\n<tr data-id=\"n0\" data-pos=\"n\"><td n>1</td></tr>\n</tbody></table>"));
}

TEST(PatchGrid, AppendIdsAndKeys) {
  // The first id collides with a column id; the last key ends in "0" and is passed over.
  std::string grid = fmt::format(
      "{}<tbody>\n<tr data-id=\"r1\" data-pos=\"b\"></tr>\n<tr data-id=\"r2\" data-pos=\"0\"></tr>\n</tbody></table>",
      kCols);
  std::vector<std::string> ids = {"c2", "r1", "fresh", "fresh", "other"};
  size_t next = 0;
  auto got = PatchGrid(grid, Ops(R"([{"append":[["a"],["b"]]}])"), [&] { return ids[next++]; });
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_NE(got->HTML.find("<tr data-id=\"fresh\" data-pos=\"o\"><td>a</td></tr>\n"
                           "<tr data-id=\"other\" data-pos=\"u\"><td>b</td></tr>\n</tbody>"),
            std::string::npos)
      << got->HTML;
  // A stale grid stays stale and keeps its freeze setting.
  std::string stale = Replace(Grid(), "<table grid>", "<table grid freeze-cols=\"2\" stale>");
  auto s = PatchGrid(stale, Ops(R"([{"append":[["z"]]}])"), Counter());
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->Stale);
  EXPECT_TRUE(s->HTML.starts_with("<table grid freeze-cols=\"2\" stale><colgroup>"));
  std::string id = RandomRowID();
  EXPECT_EQ(id.size(), 7u);
  EXPECT_EQ(id[0], 'r');
  EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 1), std::string::npos);
}

}  // namespace
}  // namespace fernwick::gridcodec
