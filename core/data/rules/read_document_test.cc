#include "core/data/rules/read_document.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/data/rules/document.h"
#include "core/data/values/errors.h"
#include "core/data/rules/sheet_codec.h"
#include "core/data/values/strict_json.h"
#include "core/data/rules/test_values.h"
#include "lib/base/file_util.h"

namespace fernwick::dataapi {
namespace {

std::string SheetPage() {
  const char* root = std::getenv("FW_SOURCE_DIR");
  auto page = base::ReadFile(std::string(root ? root : ".") + "/core/data/rules/testdata/sheet_page.html");
  EXPECT_TRUE(page.has_value());
  return page.value_or("");
}

constexpr std::string_view kBudget =
    R"({"id":"s1","name":"Budget","cols":["a","b"],"rows":[{"id":"r1","cells":["Rent",450]},)"
    R"({"id":"r2","cells":["Food & drink",{"f":"=B1/3","v":150}]}]})";
constexpr std::string_view kNotes = R"({"id":"s2","name":"Notes","cols":[],"rows":[{"id":"n1","cells":["x"]}]})";

TEST(ReadDocument, SheetPageTakesTheCutPathWithKeysInRuleOrder) {
  auto got = ReadDocument(SheetPage());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(got->Fast);
  EXPECT_TRUE(got->Found);
  EXPECT_EQ(got->Version, "2");
  EXPECT_EQ(Json(got->Data), std::string(R"({"title":"Household","sheets":[)") + std::string(kBudget) + "," +
                                 std::string(kNotes) + R"(],"owner":"Ann"})");
}

TEST(ReadDocument, SelectorAndLayoutDecideThePath) {
  struct Case {
    std::string name;
    std::string from, to;
    bool fast;
  };
  const Case cases[] = {
      {"double-quoted selector", "[items=sheets]", "[items=\\\"sheets\\\"]", true},
      {"spaces around =", "[items=sheets]", "[items = sheets]", true},
      {"other selector", "[items=sheets]", "div[items=sheets]", false},
      {"table wrapped in the section", "<h2 bind=\"name\">Notes</h2><table grid>",
       "<h2 bind=\"name\">Notes</h2><div><table grid>", false},
      {"grid the scanner refuses", "<tr data-id=\"n1\" data-pos=\"a\">", "<tr  data-id=\"n1\" data-pos=\"a\">", false},
  };
  auto whole = ReadDocument(SheetPage());
  ASSERT_TRUE(whole.has_value());
  for (const Case& c : cases) {
    std::string page = Replace(SheetPage(), c.from, c.to);
    auto got = ReadDocument(page);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->Fast, c.fast) << c.name;
    // Both paths read the same data (the wrapped table is no sheet table).
    if (c.name != "table wrapped in the section") {
      EXPECT_EQ(Json(got->Data), Json(whole->Data)) << c.name;
    }
  }
}

TEST(ReadDocument, PagesWithoutRulesTagOrGrids) {
  std::string no_tag = Replace(SheetPage(), "data-rules-name=\"api\"", "data-rules-name=\"other\"");
  auto got = ReadDocument(no_tag);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->Found);
  EXPECT_TRUE(got->Fast);
  EXPECT_TRUE(got->Data.IsNull());
  EXPECT_EQ(got->Version, "");

  got = ReadDocument("<p>plain</p>");
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->Found);
  EXPECT_TRUE(got->Fast);

  got = ReadDocument(std::string(kByteOrderMark) + SheetPage());
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->Fast);
  EXPECT_TRUE(got->Found);

  // Pages are looked through for a rules name before any parse: a name
  // written in capitals is found all the same, and a bad token still fails.
  const std::string upper =
      R"(<html><head><script type="application/json" DATA-RULES-NAME="api" data-rules-version="1">)"
      R"({"t": "h1"}</script></head><body><h1>Hi</h1></body></html>)";
  got = ReadDocument(upper);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->Found);
  EXPECT_EQ(Json(got->Data), R"({"t":"Hi"})");
  ReadOptions bad;
  bad.token = "no spaces";
  EXPECT_FALSE(ReadDocument("<p>plain</p>", bad).has_value());
}

// The look before a parse answers "no rules tag" only when none can be
// there; a page that merely looks like one is parsed and read as it is.
TEST(ReadDocument, TheLookForARulesNameMissesNone) {
  const struct {
    std::string page;
    bool may_hold;
  } cases[] = {
      {R"(<script type="application/json" data-rules-name="api">{}</script>)", true},
      {R"(<script type="application/json" Data-Rules-Name="api">{}</script>)", true},
      {R"(<li data-id="1">a</li><li data-id="2">b</li><p data-rules="x">)", false},
      {"<p>beta-rules-names</p>", true},
      {"<p>plain</p>", false},
      {R"(<table grid="a"><tr><td merge="x">1</td></tr></table>)", false},
      {R"(<script type="application/json" data-rules-name="api" MERGE=1>{}</script><table grid>)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(MayHoldRulesTag(c.page), c.may_hold);
    // The look that also finds another text answers the same, and finds
    // that text exactly.
    uint64_t found = ~uint64_t{0};
    const PageLook plain = LookThrough(c.page), also = LookThrough(c.page, LookNeedles({"merge=", "<li"}), &found);
    EXPECT_EQ(also.rules_name, plain.rules_name);
    EXPECT_EQ(also.grids, plain.grids);
    EXPECT_EQ((found & 1) != 0, c.page.find("merge=") != std::string::npos);
    EXPECT_EQ((found & 2) != 0, c.page.find("<li") != std::string::npos);
    EXPECT_EQ(found >> 2, 0u);
  }
  auto got = ReadDocument("<html><body><p>beta-rules-names</p></body></html>");
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->Found);
  EXPECT_TRUE(got->Data.IsNull());
}

TEST(ReadDocument, CodecRulesNeedVersionTwo) {
  std::string v1 = Replace(SheetPage(), "data-rules-version=\"2\"", "data-rules-version=\"1\"");
  auto got = ReadDocument(v1);
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message().find("needs a rules tag with data-rules-version"), std::string::npos)
      << got.error().message();

  auto guard = ReadGuardDocument(v1);
  ASSERT_TRUE(guard.has_value()) << guard.error().message();
  EXPECT_EQ(Json(guard->result.Data), R"({"title":"Household","owner":"Ann"})");
  EXPECT_EQ(Json(Value(guard->codec_keys)), R"({"sheets":"sheet"})");
}

TEST(ReadDocument, GuardReadPutsDigestedSheetsAfterOrdinaryKeys) {
  auto guard = ReadGuardDocument(SheetPage());
  ASSERT_TRUE(guard.has_value()) << guard.error().message();
  EXPECT_TRUE(guard->result.Fast);
  const Value& data = guard->result.Data;
  ASSERT_TRUE(data.IsObject());
  EXPECT_EQ(data.object().Keys(), (std::vector<std::string>{"title", "owner", "sheets"}));
  const Value* sheets = data.object().Get("sheets");
  ASSERT_TRUE(sheets && sheets->IsList() && sheets->list().size() == 2);
  const Value& budget = sheets->list()[0];
  EXPECT_EQ(Json(*budget.object().Get("cols")), R"(["a","b"])");
  const Value* rows = budget.object().Get("rows");
  ASSERT_TRUE(rows && rows->IsList());
  ASSERT_EQ(rows->list().size(), 2u);
  EXPECT_EQ(rows->list()[0].list()[0], Value("r1"));
  EXPECT_EQ(Json(Value(guard->codec_keys)), R"({"sheets":"sheet"})");
}

TEST(ReadDocument, ReadsFromAGivenTreeAsFromTheBytes) {
  // Sibling and descendant chains go through the walk's match caches.
  const std::string page =
      "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
      "data-rules-version=\"1\">{\"after\": [\"li.x ~ li\", {\"n\": \".\"}], \"deep\": \"section div span\"}"
      "</script></head><body><ul><li>a</li><li class=x>b</li><li>c</li><li>d</li></ul>"
      "<section><div><p><span>s</span></p></div></section></body></html>";
  auto from_bytes = ReadDocument(page);
  ASSERT_TRUE(from_bytes.has_value()) << from_bytes.error().message();
  EXPECT_EQ(Json(from_bytes->Data), R"({"after":[{"n":"c"},{"n":"d"}],"deep":"s"})");
  auto tree = ParseBytes(page);
  ASSERT_TRUE(tree.has_value());
  auto from_tree = ReadDocument(page, {}, *tree);
  ASSERT_TRUE(from_tree.has_value()) << from_tree.error().message();
  EXPECT_EQ(Json(from_tree->Data), Json(from_bytes->Data));
}

TEST(ReadDocument, ExtractionErrorsEndTheRead) {
  std::string bad_grid_on_cut = Replace(SheetPage(), "\"owner\": \".owner\"", "\"owner\": \"p[\"");
  EXPECT_FALSE(ReadDocument(bad_grid_on_cut).has_value());
  ReadOptions o;
  o.token = "bad token";
  EXPECT_FALSE(ReadDocument(SheetPage(), o).has_value());
}

}  // namespace
}  // namespace fernwick::dataapi
