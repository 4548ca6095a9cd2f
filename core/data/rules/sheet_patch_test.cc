#include "core/data/rules/sheet_patch.h"

#include <gtest/gtest.h>

#include "core/data/values/errors.h"
#include "core/data/values/strict_json.h"
#include "core/data/rules/test_values.h"

namespace fernwick::dataapi {
namespace {

constexpr std::string_view kHead =
    "<!doctype html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
    "data-rules-version=\"2\">{\"sheets\": \"[items=sheets]@codec(sheet)\"}</script></head><body>\n"
    "<div items=\"sheets\">\n";
constexpr std::string_view kS1 =
    "<section item data-id=\"s1\"><h2 bind=\"name\">Budget</h2>";
constexpr std::string_view kG1 =
    "<table grid><colgroup><col data-id=\"a\" data-pos=\"a\"><col data-id=\"b\" data-pos=\"b\"></colgroup>\n"
    "<tbody>\n<tr data-id=\"r1\" data-pos=\"a\"><td>Rent</td><td n>450</td></tr>\n"
    "<tr data-id=\"r2\" data-pos=\"b\"><td>Food</td><td n>150</td></tr>\n</tbody></table>";
constexpr std::string_view kS2 = "</section>\n<section item data-id=\"s2\"><h2 bind=\"name\">My Notes</h2>";
constexpr std::string_view kG2 =
    "<table grid><colgroup><col data-id=\"x\" data-pos=\"a\"></colgroup>\n<tbody>\n"
    "<tr data-id=\"n1\" data-pos=\"a\"><td f=\"=1+1\">2</td></tr>\n</tbody></table>";
constexpr std::string_view kS3 = "</section>\n<section item data-id=\"s3\"><h2 bind=\"name\">Hand</h2>";
constexpr std::string_view kG3 = "<table grid class=x><tr><td f=\"=1\">1</td></tr></table>";
constexpr std::string_view kTail = "</section>\n</div>\n<p>after</p></body></html>";

std::string SheetPatchPage() {
  return std::string(kHead) + std::string(kS1) + std::string(kG1) + std::string(kS2) + std::string(kG2) +
         std::string(kS3) + std::string(kG3) + std::string(kTail);
}

std::function<std::string()> Ids() {
  auto n = std::make_shared<int>(0);
  return [n] { return "new" + std::to_string((*n)++); };
}

TEST(PatchDocument, RangeWriteChangesOnlyItsRowAndMarksFormulaSheetsStale) {
  std::string page = SheetPatchPage();
  auto got = PatchDocument(page, J(R"([{"sheet":"Budget","range":"B2","values":[[99]]}])"), "", Ids());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  std::string want = Replace(page, "<td>Food</td><td n>150</td>", "<td>Food</td><td n>99</td>");
  want = Replace(want, kG2, Replace(std::string(kG2), "<table grid>", "<table grid stale>"));
  want = Replace(want, kG3, "<table grid class=x stale><tr><td f=\"=1\">1</td></tr></table>");
  EXPECT_EQ(got->HTML, want);
  EXPECT_EQ(got->Changed.Cells, 1);
  EXPECT_EQ(got->Changed.Rows, 0);
  EXPECT_EQ(got->Changed.Sheets, 0);
  EXPECT_TRUE(got->Stale);
}

TEST(PatchDocument, AppendWithFormulasSpelledAgainstThePage) {
  // Byte-order mark kept; operations by name and id go to one sheet in order.
  std::string page = "\xEF\xBB\xBF" + SheetPatchPage();
  auto got = PatchDocument(
      page, J(R"([{"append":[["Gas","=sum(b1:b2)+'my notes'!a1"]]},{"sheet":"s1","range":"A1","values":[["Rent2"]]}])"),
      "api", Ids());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  std::string grid = Replace(std::string(kG1), "<table grid>", "<table grid stale>");
  grid = Replace(grid, "<td>Rent</td>", "<td>Rent2</td>");
  grid = Replace(grid, "</tbody>",
                 "<tr data-id=\"new0\" data-pos=\"o\"><td>Gas</td><td f=\"=SUM(B1:B2)+'My Notes'!A1\"></td></tr>\n"
                 "</tbody>");
  std::string want = Replace(page, kG1, grid);
  want = Replace(want, kG2, Replace(std::string(kG2), "<table grid>", "<table grid stale>"));
  want = Replace(want, kG3, "<table grid class=x stale><tr><td f=\"=1\">1</td></tr></table>");
  EXPECT_EQ(got->HTML, want);
  EXPECT_EQ(got->Changed.Cells, 3);
  EXPECT_EQ(got->Changed.Rows, 1);
}

TEST(PatchDocument, DeleteRemovesWholeSections) {
  std::string page = SheetPatchPage();
  auto got = PatchDocument(page, J(R"([{"sheet":"s2","delete":true},{"sheet":"Hand","delete":true}])"), "", Ids());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  std::string s2 = std::string(kS2).substr(std::string("</section>\n").size()) + std::string(kG2) + "</section>";
  std::string s3 = std::string(kS3).substr(std::string("</section>\n").size()) + std::string(kG3) + "</section>";
  std::string want = Replace(Replace(page, s2, ""), s3, "");
  EXPECT_EQ(got->HTML, want);
  EXPECT_EQ(got->Changed.Sheets, 2);
  EXPECT_FALSE(got->Stale);
  // A sheet already marked stale is left as it is and still counts.
  std::string stale = Replace(page, "<table grid><colgroup><col data-id=\"x\"", "<table grid stale><colgroup><col data-id=\"x\"");
  auto kept = PatchDocument(stale, J(R"([{"sheet":"Hand","delete":true}])"), "", Ids());
  ASSERT_TRUE(kept.has_value()) << kept.error().message();
  EXPECT_EQ(kept->HTML, Replace(stale, s3, ""));
  EXPECT_TRUE(kept->Stale);
}

TEST(PatchDocument, Refusals) {
  const struct {
    const char* patch;
    const char* code;
    const char* message;
  } cases[] = {
      {"[]", "bad_patch", "patch is a non-empty list of operations"},
      {"{}", "bad_patch", "patch is a non-empty list of operations"},
      {"[1]", "bad_patch", "an operation is { sheet, range, values }, { sheet, append }, or { sheet, delete: true }"},
      {R"([{"sheet":"s1","delete":"true"}])", "bad_patch", "delete must be exactly true"},
      {R"([{"delete":true}])", "bad_patch", "delete requires a sheet name or id"},
      {R"([{"sheet":"s1","delete":true,"values":[]}])", "bad_patch",
       "delete cannot include range, append, or values; send the delete on its own"},
      {R"([{"sheet":"s1","delete":true},{"sheet":"Budget","range":"A1","values":[[1]]}])", "bad_patch",
       "another operation names sheet \"Budget\"; send the delete on its own"},
      {R"([{"sheet":"s1","delete":true},{"sheet":"s2","delete":true},{"sheet":"s3","delete":true}])", "last_sheet",
       "cannot delete the last sheet; keep at least one tab"},
      {R"([{"sheet":"Hand","range":"A1","values":[[1]]}])", "codec-refused:sheet-not-canonical",
       "This sheet was edited outside the sheet editor, so the API cannot patch it: open the sheet in the editor "
       "and save once."},
      {R"([{"range":"A1","values":[[1e400]]}])", "bad_value", "Infinity is not a finite number"},
      {R"j([{"range":"A1","values":[["=((((1))))"]]},{"range":"A1","values":[[1]]},{"range":"Z1","values":[[1]]}])j",
       "outside_sheet", "range Z1 reaches past the sheet's rows or columns; append new rows instead"},
  };
  for (const auto& c : cases) {
    auto got = PatchDocument(SheetPatchPage(), J(c.patch), "", Ids());
    ASSERT_FALSE(got.has_value()) << c.patch;
    EXPECT_EQ(got.error().code(), c.code) << c.patch;
    EXPECT_EQ(got.error().message(), c.message) << c.patch;
  }
  std::string deep = "[{\"range\":\"A1\",\"values\":[[\"=" + std::string(1000, '(') + "1" + std::string(1000, ')') + "\"]]}]";
  auto nest = PatchDocument(SheetPatchPage(), J(deep), "", Ids());
  ASSERT_FALSE(nest.has_value());
  EXPECT_EQ(nest.error().code(), "bad_value");
  EXPECT_EQ(nest.error().message(), "a formula nests too deeply to read");
  auto unknown = PatchDocument(SheetPatchPage(), J(R"([{"sheet":"Nope","range":"A1","values":[[1]]}])"), "", Ids());
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().code(), "unknown_sheet");
  auto no_tag = PatchDocument(SheetPatchPage(), J(R"([{"range":"A1","values":[[1]]}])"), "other", Ids());
  ASSERT_FALSE(no_tag.has_value());
  EXPECT_EQ(no_tag.error().message(), "no <script data-rules-name~=\"other\"> rules tag in this document");
}

TEST(PatchDocument, HandEditedGridCannotBePatchedButOthersCan) {
  // The second grid no longer scans (a space before ">"), so the page is read
  // from its whole parse.
  std::string page = Replace(SheetPatchPage(), "<table grid><colgroup><col data-id=\"x\"", "<table grid ><colgroup><col data-id=\"x\"");
  auto bad = PatchDocument(page, J(R"([{"sheet":"s2","range":"A1","values":[[1]]}])"), "", Ids());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code(), "codec-refused:sheet-not-canonical");
  auto good = PatchDocument(page, J(R"([{"sheet":"s1","range":"A1","values":[["x"]]}])"), "", Ids());
  ASSERT_TRUE(good.has_value()) << good.error().message();
  std::string want = Replace(page, "<td>Rent</td>", "<td>x</td>");
  want = Replace(want, "<table grid ><colgroup>", "<table grid  stale><colgroup>");
  want = Replace(want, kG3, "<table grid class=x stale><tr><td f=\"=1\">1</td></tr></table>");
  EXPECT_EQ(good->HTML, want);
}

TEST(IsPatchBody, KeysAndRules) {
  Value rules = J(R"({"sheets":"x"})");
  Value claims = J(R"({"patch":"x"})");
  EXPECT_TRUE(IsPatchBody(J(R"({"patch":[],"operationId":5})"), &rules));
  EXPECT_TRUE(IsPatchBody(J(R"({"patch":[]})"), nullptr));
  EXPECT_FALSE(IsPatchBody(J(R"({"patch":[],"operationId":5,"x":1})"), &rules));
  EXPECT_FALSE(IsPatchBody(J(R"({"patch":{}})"), &rules));
  EXPECT_FALSE(IsPatchBody(J(R"({"patch":[]})"), &claims));
  auto found = DocumentRules("\xEF\xBB\xBF" + SheetPatchPage(), "");
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->found);
  EXPECT_EQ(found->version, "2");
  auto none = DocumentRules(SheetPatchPage(), "other");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->found);
}

}  // namespace
}  // namespace fernwick::dataapi

namespace fernwick::dataapi {
namespace {

TEST(PatchDocument, FormulasBindToTheSheetsAsLaidOut) {
  // Budget has 2 rows and 2 columns: B2:B1 is sorted, B9:B1 reaches past the
  // rows and keeps its written order, C1 lies past the columns.
  std::string page = SheetPatchPage();
  auto got = PatchDocument(page, J(R"([{"range":"A1","values":[["=b2:b1","=b9:b1+c1"]]}])"), "", Ids());
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_NE(got->HTML.find("<tr data-id=\"r1\" data-pos=\"a\"><td f=\"=B1:B2\"></td><td f=\"=B9:B1+C1\"></td></tr>"),
            std::string::npos)
      << got->HTML;
}

}  // namespace
}  // namespace fernwick::dataapi
