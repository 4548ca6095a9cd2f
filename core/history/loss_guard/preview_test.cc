#include "core/history/loss_guard/preview.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/history/loss_guard/codec_rows.h"
#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/test_values.h"

namespace fernwick::dataguard {
namespace {

using dataapi::List;
using dataapi::Object;
using dataapi::Value;

// A row digest: id, filled, length, row hash, column hash, mask.
Value Row(std::string id, int filled, int length, std::string hash, std::string mask = "",
          std::string col_hash = "00000000") {
  if (mask.empty()) mask = filled >= 4 ? "f" : std::string(1, "0137"[filled]);
  return Value(List{Value(id), Value(filled), Value(length), Value(hash), Value(col_hash), Value(mask)});
}

Value Tab(std::string id, std::string name, List rows, List cols = {Value("#0"), Value("#1"), Value("#2"), Value("#3"), Value("#4")}) {
  Object t;
  t.Set("id", Value(id));
  t.Set("name", Value(name));
  t.Set("cols", Value(std::move(cols)));
  t.Set("rows", Value(std::move(rows)));
  return Value(std::move(t));
}

// An island with plain fields from JSON and sheet fields declared "sheet".
Value PreviewIsland(const char* plain, std::vector<std::pair<std::string, Value>> sheets, bool declare = true) {
  Value api = J(plain);
  Object decls;
  for (auto& [f, v] : sheets) {
    api.object().Set(f, v);
    if (declare) decls.Set(f, Value("sheet"));
  }
  Object codecs;
  codecs.Set("api", Value(std::move(decls)));
  Object o;
  o.Set("api", std::move(api));
  o.Set("@codecs", Value(std::move(codecs)));
  o.Set("@form", Value("stored"));
  return Value(std::move(o));
}

TEST(CodecRows, MatchEntriesInFourPasses) {
  std::vector<MatchKey> before = {{"a", "1"}, {"b", "2"}, {"", "3"}, {"", "4"}, {"", "5"}, {"z", "9"}};
  std::vector<MatchKey> after = {{"", "x"}, {"b", "changed"}, {"", "3"}, {"a", "1"}, {"", "y"}, {"q", "5"}};
  // a: id+content; b: id; "3": content; "5" matches q's content whatever
  // the id; the id-less "4" takes the first id-less leftover; z has none.
  EXPECT_EQ(MatchEntries(before, after), (std::vector<int64_t>{3, 1, 2, 0, 5, -1}));
}

TEST(CodecRows, Judgements) {
  Value sheet = Value(List{Tab("t1", "Budget", {Row("r1", 2, 5, "aaaa"), Row("r2", 1, 3, "bbbb")})});
  Value reordered = Value(List{Tab("t1", "Budget", {Row("r2", 1, 3, "bbbb"), Row("r1", 2, 5, "aaaa")})});
  for (const CodecRowChange& c : CodecRowChanges(sheet, reordered, true)) EXPECT_EQ(c.change, "same");

  Value edited = Value(List{Tab("t1", "Budget", {Row("r1", 2, 6, "cccc"), Row("r2", 1, 3, "bbbb")})});
  auto changes = CodecRowChanges(sheet, edited, true);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].change, "modification");
  EXPECT_EQ(changes[0].now, &edited.list()[0].object().Get("rows")->list()[0]);
  EXPECT_EQ(changes[1].change, "same");

  // Without the compare flag every row is destroyed, whatever is after.
  for (const CodecRowChange& c : CodecRowChanges(sheet, sheet, false)) EXPECT_EQ(c.change, "destruction");

  // Rows without ids: by content first, then in order.
  Value idless = Value(List{Tab("t1", "", {Row("", 1, 1, "h1"), Row("", 1, 1, "h2"), Row("", 1, 1, "h3")})});
  Value idless_after = Value(List{Tab("t1", "", {Row("", 1, 1, "h9"), Row("", 1, 1, "h2")})});
  auto idc = CodecRowChanges(idless, idless_after, true);
  ASSERT_EQ(idc.size(), 3u);
  EXPECT_EQ(idc[0].now, &idless_after.list()[0].object().Get("rows")->list()[0]);
  EXPECT_EQ(idc[1].now, &idless_after.list()[0].object().Get("rows")->list()[1]);
  EXPECT_EQ(idc[2].now, nullptr);
  EXPECT_EQ(idc[2].change, "destruction");
  // Tabs and rows of the wrong kind are skipped.
  EXPECT_TRUE(CodecRowChanges(J(R"([1,{"rows":"x"},{"rows":[3,"y"]}])"), Value(), true).empty());
}

TEST(CodecRows, DestroyedCellsIntoTheRecord) {
  Value before = PreviewIsland(R"({"title":"T"})", {{"budget", Value(List{Tab("t1", "B", {Row("r7", 5, 20, "h", "1f")})})}});
  struct Case {
    const char* name;
    Value after_row;  // null: no row after
    int64_t destroyed, mass;
  } cases[] = {
      {"four cells left", Row("r7", 4, 15, "h2", "f"), 1, 5},
      {"one cell left", Row("r7", 1, 25, "h3", "1"), 4, 0},
      {"row gone", Value(), 5, 20},
  };
  for (const Case& c : cases) {
    List rows;
    if (!c.after_row.IsNull()) rows.push_back(c.after_row);
    Value after = PreviewIsland(R"({"title":"T"})", {{"budget", Value(List{Tab("t1", "B", rows)})}});
    Destruction d = ClassifyDestruction(before, after);
    EXPECT_EQ(d.DestroyedLeaves, c.destroyed) << c.name;
    EXPECT_EQ(d.CodecDestroyedLeaves, c.destroyed) << c.name;
    EXPECT_EQ(d.DestroyedMass, c.mass) << c.name;
    EXPECT_EQ(d.CodecLeaves, 5) << c.name;
    EXPECT_EQ(d.LeafCount, 6) << c.name;
    EXPECT_EQ(d.TotalMass, 21) << c.name;
    EXPECT_EQ(d.Paths, std::vector<std::string>{"api.budget.t1.r7"}) << c.name;
  }
  // A changed row is one modification; tabs and rows without ids give positions.
  Value mod_after = PreviewIsland(R"({"title":"T"})", {{"budget", Value(List{Tab("t1", "B", {Row("r7", 5, 21, "x", "1f")})})}});
  EXPECT_EQ(ClassifyDestruction(before, mod_after).ModifiedAtoms, 1);
  Value anon = PreviewIsland("{}", {{"s", Value(List{Tab("", "", {Row("", 1, 1, "h")})})}});
  EXPECT_EQ(ClassifyDestruction(anon, PreviewIsland("{}", {})).Paths, std::vector<std::string>{"api.s[0][0]"});
}

TEST(CodecRows, DeclarationChanges) {
  Value sheet = Value(List{Tab("t1", "B", {Row("r1", 2, 4, "h"), Row("r2", 3, 6, "k")})});
  Value before = PreviewIsland("{}", {{"s", sheet}});
  // Declaration gone after: every row destroyed even though the data stayed.
  Value undeclared = PreviewIsland("{}", {{"s", sheet}}, /*declare=*/false);
  Destruction d = ClassifyDestruction(before, undeclared);
  EXPECT_EQ(d.DestroyedLeaves, 5);
  auto rows = IslandPreview(before, undeclared);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (PreviewRow{"s \u203a B \u203a row r1", "— removed —", "2 filled cells"}));
  EXPECT_EQ(rows[1].Now, "— removed —");

  // A plain field that became a sheet: its texts are destroyed.
  Value plain = PreviewIsland(R"({"s":{"a":"one","b":"two"}})", {});
  Value became = PreviewIsland("{}", {{"s", sheet}});
  Destruction p = ClassifyDestruction(plain, became);
  EXPECT_EQ(p.DestroyedLeaves, 2);
  EXPECT_EQ(p.CodecDestroyedLeaves, 0);
  auto prow = IslandPreview(plain, became);
  ASSERT_EQ(prow.size(), 1u);
  EXPECT_EQ(prow[0].Now, "replaced by a sheet");
  EXPECT_EQ(prow[0].Yours, R"({"a":"one","b":"two"})");
}

// Entries 1 and 2 of a row digest are counts; a stored island that holds
// other values (corrupted, edited by hand) must not cancel real losses or
// overflow the sums.
TEST(CodecRows, StoredCountsAreClamped) {
  // The two islands of the comparison's abort input: the id-less row says its
  // texts are -11 characters long.
  Value fixture_before = J(R"({"api":{"s":[{"id":"t1","name":"B","cols":["#0","c1"],"rows":[["r1",2,4,"aa","bb","3"],["",1,-11,"cc","dd","1"]]}]},"@codecs":{"api":{"s":"sheet"}}})");
  Value fixture_after = J(R"({"api":{"s":[{"id":"t1","cols":["#0"],"rows":[["r1",1,2,"ab","bb","1"]]}]},"@codecs":{"api":{"s":"sheet"}}})");
  Destruction f = ClassifyDestruction(fixture_before, fixture_after);
  EXPECT_EQ(f.DestroyedMass, 2);
  EXPECT_EQ(f.TotalMass, 4);
  EXPECT_EQ(f.LeafCount, 3);
  EXPECT_EQ(f.DestroyedLeaves, 2);

  // A row claiming -50 cells beside a real loss of 3 cells: the loss fires.
  Value minus = PreviewIsland("{}", {{"s", Value(List{Tab("t1", "B", {Row("r1", 3, 9, "h1"), Row("r2", -50, -50, "h2", "0")})})}});
  Value lost = PreviewIsland("{}", {{"s", Value(List{Tab("t1", "B", {Row("r2", -50, -50, "h2", "0")})})}});
  Destruction m = ClassifyDestruction(minus, lost);
  EXPECT_EQ(m.DestroyedLeaves, 3);
  EXPECT_EQ(m.LeafCount, 3);
  EXPECT_EQ(m.TotalMass, 9);
  EXPECT_TRUE(ShouldFire(kExternal, false, minus, lost, m, false));
  EXPECT_TRUE(ShouldFire(kUIGestured, false, minus, lost, m, false));

  // Counts near the largest 64-bit integer neither overflow nor go negative.
  Value huge = J(R"({"api":{"s":[{"id":"t1","cols":["#0"],"rows":[["r1",9e18,9e18,"a","b","1"],["r2",9e18,9e18,"c","b","1"],["r3",1e300,1e300,"d","b","1"]]}]},"@codecs":{"api":{"s":"sheet"}}})");
  Destruction h = ClassifyDestruction(huge, Value());
  EXPECT_EQ(h.LeafCount, 3 * kMaxDigestCount);
  EXPECT_EQ(h.DestroyedLeaves, 3 * kMaxDigestCount);
  EXPECT_EQ(h.DestroyedMass, 3 * kMaxDigestCount);
  auto rows = IslandPreview(huge, Value());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].Yours, fmt::format("{} filled cells", kMaxDigestCount));
}

TEST(CodecRows, HasCodecs) {
  EXPECT_FALSE(HasCodecs(J(R"({"api":{},"@codecs":{"api":{},"x":{}}})")));
  EXPECT_FALSE(HasCodecs(J(R"({"@codecs":{"api":"sheet"}})")));
  EXPECT_TRUE(HasCodecs(J(R"({"@codecs":{"x":{},"api":{"s":"sheet"}}})")));
  EXPECT_EQ(Declared(J(R"({"@codecs":{"api":{"s":"sheet","n":5}}})"), "api", "s"), "sheet");
  EXPECT_EQ(Declared(J(R"({"@codecs":{"api":{"s":"sheet","n":5}}})"), "api", "n"), "");
}

TEST(IslandPreview, SheetRowsCappedWithMoreLine) {
  List lost, changed_before, changed_after;
  for (int i = 0; i < 60; ++i) lost.push_back(Row("L" + std::to_string(i), 1, 1, "l" + std::to_string(i)));
  for (int i = 0; i < 10; ++i) {
    changed_before.push_back(Row("C" + std::to_string(i), 1, 1, "c" + std::to_string(i)));
    changed_after.push_back(Row("C" + std::to_string(i), 1, 2, "d" + std::to_string(i)));
  }
  List before_rows = changed_before;  // changed rows first in the sheet
  before_rows.insert(before_rows.end(), lost.begin(), lost.end());
  Value before = PreviewIsland(R"({"t":"same"})", {{"s", Value(List{Tab("", "", before_rows)})}});
  Value after = PreviewIsland(R"({"t":"same"})", {{"s", Value(List{Tab("", "", changed_after)})}});
  auto rows = IslandPreview(before, after);
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows[0], (PreviewRow{"s \u203a Sheet 1 \u203a row L0", "— removed —", "1 filled cell"}));
  EXPECT_EQ(rows[49].Key, "s \u203a Sheet 1 \u203a row L49");
  EXPECT_EQ(rows[50], (PreviewRow{"more rows", "", "20 more"}));

  // Fewer rows: destructions first, then modifications, labels as shown.
  Value b2 = PreviewIsland("{}", {{"s", Value(List{Tab("t9", "", {Row("C", 1, 1, "c"), Row("", 3, 3, "x")})})}});
  Value a2 = PreviewIsland("{}", {{"s", Value(List{Tab("t9", "", {Row("C", 1, 1, "d")})})}});
  auto r2 = IslandPreview(b2, a2);
  ASSERT_EQ(r2.size(), 2u);
  EXPECT_EQ(r2[0], (PreviewRow{"s \u203a t9 \u203a a row", "— removed —", "3 filled cells"}));
  EXPECT_EQ(r2[1], (PreviewRow{"s \u203a t9 \u203a row C", "changed, 1 filled cell", "1 filled cell"}));
}

TEST(IslandPreview, PlainFields) {
  Value yours = J(R"({"api":{"title":"  My page ","tags":["a",2,{"x":1}],"items":[{"id":1},{"id":2}],"n":5,"gone":"x"}})");
  Value now = J(R"({"api":{"title":"My page","tags":["a"],"items":[{"id":1}],"n":5,"added":true}})");
  std::vector<PreviewRow> want = {
      {"tags", "a", R"(a, 2, {"x":1})"},
      {"items", "1 item", "2 items"},
      {"gone", "— empty —", "x"},
      {"added", "true", "— empty —"},
  };
  EXPECT_EQ(IslandPreview(yours, now), want);
  // Lists as data: only the counts.
  EXPECT_EQ(IslandPreview(J(R"({"api":[1,2]})"), J(R"({"api":[]})")),
            (std::vector<PreviewRow>{{"items", "— empty —", "2 items"}}));
  EXPECT_TRUE(IslandPreview(J(R"({"api":[1,2]})"), J(R"({"api":[3,4]})")).empty());
  EXPECT_TRUE(IslandPreview(J(R"({"api":{"a":"x"}})"), J(R"({"api":{"a":"x"}})")).empty());
}

TEST(PreviewValues, FormatAndTruncate) {
  struct Case {
    const char* json;
    std::string want;
  } cases[] = {
      {"null", "— empty —"},
      {"\"  \"", "— empty —"},
      {"[]", "— empty —"},
      {"\" hi \"", "hi"},
      {"{\"b\":1,\"a\":\"x\"}", R"({"b":1,"a":"x"})"},
      {"[{\"a\":1}]", "1 item"},
      {"[null,true,\"s\"]", "null, true, s"},
      {"0", "0"},
      {"false", "false"},
      {"1e21", "1e+21"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatValue(J(c.json)), c.want) << c.json;

  std::string eighty(80, 'x');
  EXPECT_EQ(TruncatePreview(eighty), eighty);
  EXPECT_EQ(TruncatePreview(eighty + "y"), std::string(79, 'x') + "…");
  // The 79th unit is the first half of a pair: it shows as U+FFFD.
  EXPECT_EQ(TruncatePreview(std::string(78, 'x') + "\U0001F600zz"), std::string(78, 'x') + "\uFFFD…");
  EXPECT_EQ(TruncatePreview(std::string(77, 'x') + "\U0001F600zz"), std::string(77, 'x') + "\U0001F600…");
  EXPECT_EQ(PreviewKeys(J(R"({"b":1,"1":2})"), J(R"(["x","y","z"])")), (std::vector<std::string>{"1", "b", "0", "2"}));
}

TEST(DroppedItems, CountsAdditionsARestoreWouldDrop) {
  struct Case {
    const char* recoverable;
    const char* current;
    int64_t want;
  } cases[] = {
      {R"({"l":[{"a":1},{"b":2}]})", R"({"l":[{"b":2},{"a":1},{"c":3}]})", 1},
      {R"({"l":[{"a":1}]})", R"({"l":[{"a":1},{"a":1}]})", 1},  // each old item answers once
      {R"({"l":[{"a":1}],"m":"x"})", R"({"l":[{"a":1}],"m":["p","q"],"deep":{"x":[1]}})", 2},
      {R"([1,2])", R"([2,3,4])", 2},
      {R"({"l":[1]})", R"([1])", 1},  // an object against a list is an empty list
      {R"({"l":[1]})", R"("text")", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DroppedItems(J(c.recoverable), J(c.current)), c.want) << c.current;
  // OrdinaryData leaves out declared codec fields.
  Value island = PreviewIsland(R"({"t":"x"})", {{"s", Value(List{})}});
  EXPECT_EQ(OrdinaryData(island), J(R"({"t":"x"})"));
  EXPECT_TRUE(OrdinaryData(J("{}")).IsNull());
}

}  // namespace
}  // namespace fernwick::dataguard
