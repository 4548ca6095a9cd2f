#include "core/data/commit_record/fold.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <fmt/format.h>

#include "core/data/commit_record/read.h"

namespace fernwick::commitrecord {
namespace {

// Counters with fixed starts, so folded bodies can be compared byte for byte.
class CountingIDs : public IDs {
 public:
  explicit CountingIDs(std::map<std::string, int64_t, std::less<>> last) : last_(std::move(last)) {}
  int64_t Next(std::string_view name) override {
    calls.push_back(std::string(name));
    return ++last_[std::string(name)];
  }
  std::vector<std::string> calls;

 private:
  std::map<std::string, int64_t, std::less<>> last_;
};

CountingIDs Fixed() { return CountingIDs({{"nonce", 41}, {"commits", 6}}); }

Record Stored() {
  Record r;
  r.Doc = "d1";
  r.Gen = "3.00000001";
  r.Epoch = 3;
  r.Commit = "c00000000005";
  r.Parent = "c00000000004";
  r.Through = 7;
  r.Floor = -1;
  r.Seen = {{"t1", 4, 3}};
  return r;
}

Record ReadPage(std::string_view page) {
  auto b = Find(page);
  EXPECT_TRUE(b.has_value()) << page;
  if (!b) return {};
  auto r = Read(page, *b);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r.value_or(Record{});
}

TEST(FoldBodyTest, ExactBytesOfTheNextRecord) {
  CountingIDs ids = Fixed();
  EXPECT_EQ(FoldBody(std::nullopt, Stored(), ids),
            R"({"v":2,"doc":"d1","gen":"4.00000042","epoch":4,"commit":"c00000000007","parent":"c00000000005",)"
            R"("through":0,"room":null,"mode":"file","lineage":[],"cut":["3.00000001",7,{}],"floor":-1,)"
            R"("seen":{"t1":[4,3]}})");
  EXPECT_EQ(ids.calls, (std::vector<std::string>{"nonce", "commits"}));
}

TEST(FoldBodyTest, RestoredNamesTheWrittenCommitAndDocDefaults) {
  Record stored = Stored();
  stored.Doc.reset();
  stored.Seen.clear();
  Record written;
  written.Commit = "c00000000002";
  CountingIDs ids = Fixed();
  EXPECT_EQ(FoldBody(written, stored, ids),
            R"({"v":2,"doc":"doc0123456789abc","gen":"4.00000042","epoch":4,"commit":"c00000000007",)"
            R"("parent":"c00000000005","through":0,"room":null,"mode":"file","restored":"c00000000002",)"
            R"("lineage":[],"cut":["3.00000001",7,{}],"floor":-1,"seen":{}})");
}

TEST(FoldBodyTest, MergesTheLedgers) {
  Record written;
  written.Commit = "c1";
  written.Floor = 4;
  written.Seen = {
      {"a-both", 2, 1},     // both sides: larger n, larger epoch
      {"b-only-w", 1, 6},   // only written, above the stored floor: kept
      {"c-only-w", 9, 5},   // only written, at the stored floor: trimmed there
      {"d-zero", 0, 9},     // n not above 0: left out
  };
  Record stored = Stored();
  stored.Floor = 5;
  stored.Seen = {
      {"e-only-s", 3, 4},  // only stored, at the written floor: trimmed there
      {"a-both", 7, 0},
      {"f-only-s", 3, 8},  // only stored, above the written floor: kept
      {"g-neg", -2, 9},    // n not above 0: left out
  };
  CountingIDs ids = Fixed();
  std::string body = FoldBody(written, stored, ids);
  EXPECT_TRUE(body.ends_with(R"("floor":5,"seen":{"a-both":[7,1],"b-only-w":[1,6],"f-only-s":[3,8]}})")) << body;
  // The epoch follows the larger of the stored epoch and the floor.
  EXPECT_NE(body.find(R"("gen":"6.00000042","epoch":6,)"), std::string::npos) << body;
}

TEST(FoldBodyTest, LedgerIsWrittenByEpochThenScriptKeyOrder) {
  Record written;
  written.Commit = "c1";
  written.Seen = {{"z", 1, 9}, {"y", 1, 2}, {"7", 1, 5}, {"3", 1, 8}};
  Record stored = Stored();
  stored.Seen.clear();
  CountingIDs ids = Fixed();
  std::string body = FoldBody(written, stored, ids);
  EXPECT_TRUE(body.ends_with(R"("seen":{"3":[1,8],"7":[1,5],"y":[1,2],"z":[1,9]}})")) << body;
}

TEST(FoldBodyTest, TrimmingRaisesFloorAndEpoch) {
  Record stored = Stored();
  for (int i = 0; i < 100; i++) stored.Seen.push_back({fmt::format("client-{:09d}", i), 1, i});
  CountingIDs ids = Fixed();
  Record next = ReadPage("<script sheet-commit>" + FoldBody(std::nullopt, stored, ids) + "</script>");
  EXPECT_EQ(next.Floor, 60);
  EXPECT_EQ(next.Epoch, 61);
  EXPECT_EQ(next.Gen, "61.00000042");
  ASSERT_EQ(next.Seen.size(), 39u);
  EXPECT_EQ(next.Seen.front().Client, "client-000000061");
}

TEST(FoldBodyTest, EscapesEveryLessThanAndControl) {
  Record stored = Stored();
  stored.Doc = "a</script><b";
  stored.Gen = "g<1";
  stored.Seen = {{"<x\n\"\\\x01\xff\u2028", 1, 3}};
  CountingIDs ids = Fixed();
  std::string body = FoldBody(std::nullopt, stored, ids);
  EXPECT_EQ(body.find('<'), std::string::npos);
  EXPECT_NE(body.find(R"("doc":"a\u003c/script>\u003cb")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("cut":["g\u003c1",)"), std::string::npos) << body;
  EXPECT_NE(body.find("\"seen\":{\"\\u003cx\\n\\\"\\\\\\u0001\xEF\xBF\xBD\u2028\":[1,3]}"), std::string::npos)
      << body;
  // The escaped body reads back to the same texts.
  Record next = ReadPage("<script sheet-commit>" + body + "</script>");
  EXPECT_EQ(next.Doc, "a</script><b");
  ASSERT_EQ(next.Seen.size(), 1u);
  EXPECT_EQ(next.Seen[0].Client, "<x\n\"\\\x01\xEF\xBF\xBD\u2028");
}

const std::string kStoredPage =
    "<html><body><div sheet-workbook><table></table><script type=\"application/json\" sheet-commit=\"\">"
    R"({"v":2,"doc":"d1","gen":"3.00000001","epoch":3,"commit":"c00000000005","through":7,"seen":{"t1":[4,3]}})"
    "</script></div></body></html>";

TEST(OutsideFoldTest, ReplacesTheWrittenRecordBody) {
  const std::string head = "<html><body><div sheet-workbook><p>new</p><script sheet-commit=x>";
  const std::string tail = "</script></div><p>after</p></body></html>";
  const std::string written = head + R"({"v":2,"commit":"c00000000003","seen":{"t2":[1,2]}})" + tail;
  CountingIDs ids = Fixed();
  auto out = OutsideFold(written, kStoredPage, ids);
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->starts_with(head) && out->ends_with(tail)) << *out;
  EXPECT_EQ(out->substr(head.size(), out->size() - head.size() - tail.size()),
            R"({"v":2,"doc":"d1","gen":"4.00000042","epoch":4,"commit":"c00000000007","parent":"c00000000005",)"
            R"("through":0,"room":null,"mode":"file","restored":"c00000000003","lineage":[],)"
            R"("cut":["3.00000001",7,{}],"floor":-1,"seen":{"t2":[1,2],"t1":[4,3]}})");
}

TEST(OutsideFoldTest, UnreadableWrittenRecordKeepsItsPlace) {
  const std::string written = "<div sheet-workbook><script sheet-commit>{broken</script></div>";
  CountingIDs ids = Fixed();
  auto out = OutsideFold(written, kStoredPage, ids);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->starts_with("<div sheet-workbook><script sheet-commit>{\"v\":2,")) << *out;
  EXPECT_TRUE(out->ends_with("</script></div>")) << *out;
  EXPECT_EQ(out->find("restored"), std::string::npos);
  EXPECT_EQ(ReadPage(*out).Parent, "c00000000005");
}

TEST(OutsideFoldTest, InsertsARecordAtTheEndOfTheWorkbook) {
  const std::string before = "<body><div sheet-workbook><div class=tab><div>A1</div></div><div>x</div>";
  const std::string after = "</div><div>outside</div></body>";
  CountingIDs ids = Fixed();
  auto out = OutsideFold(before + after, kStoredPage, ids);
  ASSERT_TRUE(out.has_value());
  const std::string start_tag = "<script type=\"application/json\" sheet-commit=\"\">";
  ASSERT_TRUE(out->starts_with(before + start_tag)) << *out;
  ASSERT_TRUE(out->ends_with("</script>" + after)) << *out;
  Record next = ReadPage(*out);
  EXPECT_EQ(next.Doc, "d1");
  EXPECT_EQ(next.Parent, "c00000000005");
  EXPECT_EQ(next.Commit, "c00000000007");
  EXPECT_EQ(next.Seen, (std::vector<Entry>{{"t1", 4, 3}}));
}

TEST(OutsideFoldTest, LeavesBytesAloneWithoutAChainToContinue) {
  const std::string with_workbook = "<div sheet-workbook><div>x</div></div>";
  struct Case {
    std::string name, written, ordered;
  } cases[] = {
      {"stored page has no record", with_workbook, "<div sheet-workbook></div>"},
      {"stored record does not read", with_workbook,
       R"(<div sheet-workbook><script sheet-commit>{"v":3,"commit":"c1"}</script></div>)"},
      {"stored record never closes", with_workbook, R"(<script sheet-commit>{"v":2,"commit":"c1"})"},
      {"written page has neither record nor workbook", "<p>plain</p>", kStoredPage},
      {"written workbook never closes", "<div sheet-workbook><div>x</div>", kStoredPage},
  };
  for (const Case& c : cases) {
    CountingIDs ids = Fixed();
    auto out = OutsideFold(c.written, c.ordered, ids);
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_EQ(*out, c.written) << c.name;
  }
}

TEST(OutsideFoldTest, FoldsContinueTheChain) {
  RandomIDs ids;
  auto first = OutsideFold("<div sheet-workbook></div>", kStoredPage, ids);
  ASSERT_TRUE(first.has_value());
  auto second = OutsideFold("<div sheet-workbook><p>edit</p></div>", *first, ids);
  ASSERT_TRUE(second.has_value());
  Record r1 = ReadPage(*first), r2 = ReadPage(*second);
  EXPECT_EQ(r1.Parent, "c00000000005");
  EXPECT_EQ(r2.Parent, r1.Commit);
  EXPECT_EQ(r2.Doc, "d1");
  EXPECT_EQ(r1.Epoch, 4);
  EXPECT_EQ(r2.Epoch, 5);
  // "c" and at least 11 digits (random starts reach 13).
  ASSERT_TRUE(r1.Commit.size() >= 12 && r1.Commit[0] == 'c') << r1.Commit;
  ASSERT_TRUE(r2.Commit.size() >= 12 && r2.Commit[0] == 'c') << r2.Commit;
  EXPECT_EQ(std::stoll(r2.Commit.substr(1)), std::stoll(r1.Commit.substr(1)) + 1);
  EXPECT_EQ(r2.Gen.substr(0, 2), "5.");
  EXPECT_EQ(std::stoll(r2.Gen.substr(2)), std::stoll(r1.Gen.substr(2)) + 1);
  EXPECT_TRUE(Ordered(*second));
}

}  // namespace
}  // namespace fernwick::commitrecord
