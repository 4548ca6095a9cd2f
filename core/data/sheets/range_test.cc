#include "core/data/sheets/range.h"

#include <gtest/gtest.h>

#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::gridcodec {
namespace {

std::string J(const json::Value& v) { return json::Write(v, json::GoNoHtmlOptions()).value(); }

TEST(ParseRange, ReadsCellsAndRectanglesUpToXFD9999999) {
  const struct {
    json::Value range;
    CellRange want;
  } ok[] = {
      {json::Value("A1"), {0, 0, 0, 0}},
      {json::Value("B2:C3"), {1, 1, 2, 2}},
      {json::Value("AA10"), {9, 26, 9, 26}},
      {json::Value("XFD9999999"), {9999998, 16383, 9999998, 16383}},
      {json::Value("A1:XFD9999999"), {0, 0, 9999998, 16383}},
  };
  for (const auto& c : ok) {
    auto r = ParseRange(c.range);
    ASSERT_TRUE(r.has_value()) << c.range.string() << ": " << r.error().Message;
    EXPECT_EQ(*r, c.want) << c.range.string();
  }
  const struct {
    json::Value range;
    std::string message;
  } bad[] = {
      {json::Value(5), "range must be text such as A1:C3"},
      {json::Value(), "range must be text such as A1:C3"},
      {json::Value("A1:B2:C3"), "range \"A1:B2:C3\" has more than one colon"},
      {json::Value("XFE1"), "range \"XFE1\" is not an A1 cell or rectangle such as B2 or A1:C3"},
      {json::Value("a1"), "range \"a1\" is not an A1 cell or rectangle such as B2 or A1:C3"},
      {json::Value("A0"), "range \"A0\" is not an A1 cell or rectangle such as B2 or A1:C3"},
      {json::Value("A01"), "range \"A01\" is not an A1 cell or rectangle such as B2 or A1:C3"},
      {json::Value("$A$1"), "range \"$A$1\" is not an A1 cell or rectangle such as B2 or A1:C3"},
      {json::Value("A10000000"), "range \"A10000000\" is not an A1 cell or rectangle such as B2 or A1:C3"},
      {json::Value("AAAA1"), "range \"AAAA1\" is not an A1 cell or rectangle such as B2 or A1:C3"},
      {json::Value(""), "range \"\" is not an A1 cell or rectangle such as B2 or A1:C3"},
      {json::Value("A1:"), "range \"A1:\" is not an A1 cell or rectangle such as B2 or A1:C3"},
      {json::Value("A1:b<2"), "range \"A1:b<2\" is not an A1 cell or rectangle such as B2 or A1:C3"},
      {json::Value("B2:A1"), "range \"B2:A1\" is reversed: write the top left cell first"},
      {json::Value("A2:B1"), "range \"A2:B1\" is reversed: write the top left cell first"},
  };
  for (const auto& c : bad) {
    auto r = ParseRange(c.range);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), (QueryRefused{"bad_range", c.message}));
    EXPECT_EQ(r.error().ToError().message(), c.message);
    EXPECT_EQ(r.error().ToError().code(), "bad_range");
  }
}

TEST(JsQuote, WritesAJSONStringWithoutHTMLEscapes) {
  EXPECT_EQ(JsQuote("a\"b\\<&>\n\x01"), "\"a\\\"b\\\\<&>\\n\\u0001\"");
  EXPECT_EQ(JsQuote("\xff"), "\"\\ufffd\"");
}

// A sheet of 3 columns and 5 rows:
//   r0: 1 | =A1*2 (2) | x
//   r1: text-flagged 123 | 1.50 with format 0.00 | (empty)
//   r2: merged TRUE over two columns, covered cell | -
//   r3: no cells
//   r4: 5 (short row)
Sheet Sample() {
  auto cell = [](std::string text) {
    Cell c;
    c.Text = std::move(text);
    return std::optional<Cell>(std::move(c));
  };
  Sheet s;
  for (const char* id : {"a", "b", "c"}) s.Cols.push_back(Col{.ID = id});
  auto row = [](std::string id, std::vector<std::optional<Cell>> cells) {
    Row r;
    r.ID = std::move(id);
    r.Cells = std::move(cells);
    return r;
  };
  std::optional<Cell> formula = cell("2");
  formula->F = "=A1*2";
  std::optional<Cell> flagged = cell("123");
  flagged->T = true;
  std::optional<Cell> fmt = cell("1.50");
  fmt->Fmt = "0.00";
  std::optional<Cell> merged = cell("TRUE");
  merged->Colspan = 2;
  std::optional<Cell> covered = Cell{};
  covered->Hidden = true;
  covered->V = "9";
  s.Rows = {row("r0", {cell("1"), formula, cell("x")}), row("r1", {flagged, fmt, std::nullopt}),
            row("r2", {merged, covered}), row("r3", {}), row("r4", {cell("5")})};
  return s;
}

TEST(ReadRange, ReadsTheThreeRenders) {
  const Sheet s = Sample();
  const json::Value formulas("formulas"), cells("cells");
  const struct {
    std::string range;
    const json::Value* render;
    std::string want;
  } cases[] = {
      {"A1:Z100", nullptr,
       R"({"values":[[1,2,"x"],["123",1.5,null],[true,null,null],[null,null,null],[5,null,null]]})"},
      {"A1:C1", &formulas, R"({"values":[[1,"=A1*2","x"]]})"},
      {"B1:C3", &cells,
       R"({"cols":["b","c"],"rows":[{"id":"r0","cells":[{"f":"=A1*2","v":2},"x"]},)"
       R"({"id":"r1","cells":[{"v":1.5,"text":"1.50","fmt":"0.00"}]},{"id":"r2","cells":[]}]})"},
      {"A3:C3", &cells, R"({"cols":["a","b","c"],"rows":[{"id":"r2","cells":[{"v":true,"colspan":2}]}]})"},
      {"D1:E2", nullptr, R"({"values":[[],[]]})"},
      {"D1:E2", &cells, R"({"cols":[],"rows":[{"id":"r0","cells":[]},{"id":"r1","cells":[]}]})"},
      {"A9:B9", nullptr, R"({"values":[]})"},
      {"A9:B9", &cells, R"({"cols":["a","b"],"rows":[]})"},
  };
  for (const auto& c : cases) {
    auto got = ReadRange(s, json::Value(c.range), c.render);
    ASSERT_TRUE(got.has_value()) << c.range << ": " << got.error().Message;
    EXPECT_EQ(J(*got), c.want) << c.range;
  }
}

TEST(ReadRange, JudgesTheRenderBeforeTheRange) {
  const Sheet s = Sample();
  const std::string msg = "render must be one of \"values\", \"formulas\", \"cells\"";
  const json::Value capital("Values"), number(1);
  for (const json::Value* render : {&capital, &number}) {
    auto got = ReadRange(s, json::Value("nope"), render);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), (QueryRefused{"bad_render", msg}));
  }
  auto bad_range = ReadRange(s, json::Value(3), nullptr);
  ASSERT_FALSE(bad_range.has_value());
  EXPECT_EQ(bad_range.error().Code, "bad_range");
}

TEST(Tab, WritesColumnsRowsAndStaleOnlyWhenSet) {
  Sheet s;
  s.Cols = {Col{.ID = "a"}, Col{.ID = ""}};
  EXPECT_EQ(J(Tab(s)), R"({"cols":["a",""],"rows":[]})");
  s.Stale = true;
  Row r;
  r.ID = "r";
  r.Cells = {std::nullopt, Cell{.Text = "x"}, std::nullopt};
  s.Rows.push_back(r);
  EXPECT_EQ(J(Tab(s)), R"({"cols":["a",""],"rows":[{"id":"r","cells":[null,"x"]}],"stale":true})");
}

TEST(CellJSON, ObjectCarriesTextOnlyWhenItDiffersFromTheShownValue) {
  Cell same{.Text = "1.5", .Style = "b"};
  EXPECT_EQ(J(CellJSON(&same)), R"({"v":1.5,"style":"b"})");
  Cell v{.Text = "3 kg", .V = "3"};
  EXPECT_EQ(J(CellJSON(&v)), R"({"v":3,"text":"3 kg"})");
  Cell empty_formula{.F = "=B1"};
  EXPECT_EQ(J(CellJSON(&empty_formula)), R"({"f":"=B1","v":null})");
  Cell plain{.Text = "1.50"};
  EXPECT_EQ(J(CellJSON(&plain)), "1.5");
  EXPECT_EQ(J(CellJSON(nullptr)), "null");
}

TEST(GridModel, ReadsTheScannedSheetOrPassesTheMissOut) {
  auto s = GridModel("x<table grid stale><colgroup></colgroup>\n<tbody>\n</tbody></table>", 1);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->Stale);
  EXPECT_FALSE(s->Rules.has_value());
  EXPECT_EQ(J(Tab(*s)), R"({"cols":[],"rows":[],"stale":true})");
  auto miss = GridModel("<table grid><tbody><tr></tr></tbody></table>", 0);
  ASSERT_FALSE(miss.has_value());
  EXPECT_EQ(miss.error().message(), "grid codec: expected \"<tr data-id=\\\"\" at 19");
}

}  // namespace
}  // namespace fernwick::gridcodec
