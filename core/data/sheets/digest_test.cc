#include "core/data/sheets/digest.h"

#include <gtest/gtest.h>

namespace fernwick::gridcodec {
namespace {

std::optional<Cell> Text(std::string t) {
  Cell c;
  c.Text = std::move(t);
  return c;
}

std::vector<Col> Cols(std::vector<std::string> ids) {
  std::vector<Col> out;
  for (auto& id : ids) out.push_back(Col{.ID = id});
  return out;
}

Row MakeRow(std::string id, std::vector<std::optional<Cell>> cells) {
  Row r;
  r.ID = std::move(id);
  r.Cells = std::move(cells);
  return r;
}

json::Value Digest(std::string id, int filled, int length, std::string row_hash, std::string col_hash,
                   std::string mask) {
  return json::Value(json::Array{json::Value(id), json::Value(filled), json::Value(length), json::Value(row_hash),
                                 json::Value(col_hash), json::Value(mask)});
}

TEST(RowDigest, ReproducesTheKnownHashes) {
  auto d = RowDigest(Cols({"c1", "c2", "c3"}), MakeRow("r1", {Text("a"), std::nullopt, Text("b")}));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d, Digest("r1", 2, 2, "83736c1e", "0e00036a", "5"));
  EXPECT_EQ(Hex(Fnv1a("c1") ^ Fnv1a("c3")), "0e00036a");
  EXPECT_EQ(Hex(Fnv1a(std::string_view("a\0\0b\0", 5))), "83736c1e");
  EXPECT_EQ(Hex(0x811C9DC5u), "811c9dc5");
  EXPECT_EQ(Hex(0x1u), "00000001");
}

TEST(RowDigest, ContentIsFormulaThenValueThenTextAndTrimmedLengthCountsUTF16) {
  Cell f;
  f.Text = "shown";
  f.F = "=A1";
  f.V = "value";
  Cell empty_formula;
  empty_formula.Text = "shown";
  empty_formula.F = "";
  Cell hidden;
  hidden.Hidden = true;
  hidden.V = "x";
  auto d = RowDigest({}, MakeRow("r", {f, empty_formula, hidden, Text("   "), Text("\xC2\xA0 \xF0\x9F\x98\x80 ")}));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ((*d)[1], json::Value(3));                       // =A1, the spaces, the emoji
  EXPECT_EQ((*d)[2], json::Value(3 + 0 + 2));               // "=A1", "", one astral character
  EXPECT_EQ((*d)[4], json::Value(Hex(Fnv1a("#0") ^ Fnv1a("#3") ^ Fnv1a("#4"))));
  EXPECT_EQ((*d)[5], json::Value("19"));
  uint32_t h = 2166136261u;
  for (std::string_view part : {"=A1", "", "", "   ", "\xC2\xA0 \xF0\x9F\x98\x80 "}) {
    h = Fnv1a(part, h);
    h = Fnv1a(std::string_view("\0", 1), h);
  }
  EXPECT_EQ((*d)[3], json::Value(Hex(h)));
}

TEST(GridDigest, LeavesOutRowsWithoutContentAndNamesUnnamedColumns) {
  Sheet s;
  s.Cols = Cols({"a", "b", ""});
  Cell hidden;
  hidden.Hidden = true;
  s.Rows = {MakeRow("empty", {std::nullopt, hidden, Text("")}), MakeRow("full", {std::nullopt, std::nullopt, Text("x")})};
  json::Value g = GridDigest(s);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0][0], json::Value("full"));
  EXPECT_EQ(g[0][4], json::Value(Hex(Fnv1a("#2"))));
  EXPECT_EQ(ColumnIDs(s), (std::vector<std::string>{"a", "b", "#2"}));
  EXPECT_EQ(ColumnID(s.Cols, 7), "#7");
}

TEST(Mask, WritesAndReadsHexDigitsOfCellIndexes) {
  EXPECT_EQ(MaskHex({}), "0");
  EXPECT_EQ(MaskHex({0, 5}), "21");
  EXPECT_EQ(MaskHex({4}), "10");
  EXPECT_EQ(MaskHex({0, 1, 2, 3, 4, 5, 6, 7, 8}), "1ff");
  EXPECT_EQ(MaskIndexes("21"), (std::vector<size_t>{0, 5}));
  EXPECT_EQ(MaskIndexes("1FF"), (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(MaskIndexes("z1"), (std::vector<size_t>{0}));
  EXPECT_TRUE(MaskIndexes("").empty());
}

TEST(JsTrim, TrimsScriptWhiteSpaceAndStopsAtInvalidBytes) {
  EXPECT_EQ(JsTrim(" \t\n\xE3\x80\x80x y\xEF\xBB\xBF\xE2\x80\xA8"), "x y");
  EXPECT_EQ(JsTrim("\xC2\x85x"), "\xC2\x85x");  // U+0085 is not script white space
  EXPECT_EQ(JsTrim(" \xFF "), "\xFF");
  EXPECT_EQ(JsTrim("   "), "");
}

TEST(RowChange, JudgesSameModificationAndDestruction) {
  const std::vector<std::string> ids = {"c1", "c2", "c3"};
  const json::Value before = Digest("r", 2, 2, "11111111", "22222222", "5");
  const struct {
    std::string name;
    json::Value later;
    std::vector<std::vector<std::string>> cols;
    std::string_view want;
  } cases[] = {
      {"unchanged", before, {ids, ids}, kSame},
      {"text edited", Digest("r", 2, 2, "33333333", "22222222", "5"), {ids, ids}, kModification},
      {"fewer filled", Digest("r", 1, 9, "33333333", "22222222", "1"), {ids, ids}, kDestruction},
      {"one emptied, another filled", Digest("r", 2, 2, "33333333", "44444444", "3"), {ids, ids}, kDestruction},
      {"a cell filled besides", Digest("r", 3, 3, "33333333", "44444444", "7"), {ids, ids}, kModification},
      {"column moved with its id", Digest("r", 2, 2, "11111111", "22222222", "6"), {ids, {"c2", "c1", "c3"}},
       kModification},
      {"column id changed", before, {ids, {"c1", "c2", "cx"}}, kDestruction},
      {"earlier ids positional, later named", Digest("r", 2, 2, "11111111", "99999999", "5"),
       {{"", "", ""}, ids}, kSame},
      {"earlier partly named, unnamed filled column gains id", Digest("r", 2, 2, "11111111", "99999999", "5"),
       {{"c1", "", ""}, ids}, kModification},
      {"no column lists", before, {}, kSame},
  };
  for (const auto& c : cases) EXPECT_EQ(RowChange(before, &c.later, c.cols), c.want) << c.name;
  EXPECT_EQ(RowChange(before, nullptr, {ids, ids}), kDestruction);

  json::Value loose(json::Array{json::Value("r"), json::Value("2"), json::Value(2.9), json::Value("11111111"),
                                json::Value("22222222"), json::Value("5")});
  EXPECT_EQ(RowChange(loose, &before, {ids, ids}), kSame);
  json::Value more(json::Array{json::Value("r"), json::Value("3.7")});
  EXPECT_EQ(AsInt(more[1]), 3);
  EXPECT_EQ(AsInt(json::Value(true)), 0);
  EXPECT_EQ(AsInt(json::Value("x")), 0);
}

// Digests read back from outside may be short, hand-edited or not lists at
// all; missing entries read as empty and nothing is read past the end.
TEST(RowChange, ShortOrMalformedDigestsReadMissingEntriesAsEmpty) {
  const std::vector<std::vector<std::string>> cols = {{"c1"}, {"c1"}};
  const json::Value full = Digest("r", 1, 1, "11111111", "22222222", "1");
  const json::Value empty_list = json::Value::MakeArray();
  const json::Value only_id(json::Array{json::Value("r")});
  const json::Value not_a_list("r");
  EXPECT_EQ(RowChange(empty_list, &empty_list, cols), kSame);
  EXPECT_EQ(RowChange(only_id, &full, cols), kModification);
  EXPECT_EQ(RowChange(full, &only_id, cols), kDestruction);
  EXPECT_EQ(RowChange(not_a_list, &not_a_list, cols), kSame);
  EXPECT_EQ(RowChange(full, &not_a_list, cols), kDestruction);
}

}  // namespace
}  // namespace fernwick::gridcodec
