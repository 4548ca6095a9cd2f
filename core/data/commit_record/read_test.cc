#include "core/data/commit_record/read.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick::commitrecord {
namespace {

std::string Page(std::string_view body) {
  return "<html><body><div sheet-workbook><script type=\"application/json\" sheet-commit=\"\">" + std::string(body) +
         "</script></div></body></html>";
}

base::Result<Record> ReadBody(std::string_view body) {
  std::string page = Page(body);
  auto b = Find(page);
  EXPECT_TRUE(b.has_value()) << body;
  if (!b) return base::Fail("no record");
  return Read(page, *b);
}

TEST(ReadTest, DecodesEveryField) {
  auto r = ReadBody(
      R"({"v":2,"doc":"d-1","gen":"7.00000123","epoch":7,"commit":"c00000000012","parent":"c00000000011",)"
      R"("through":-3,"room":"r","mode":"live","lineage":[1],"cut":["6.1",2,{}],"floor":5,)"
      R"("seen":{"10":[1,2],"a":[3,4],"2":[5,6,99],"b":[7,8],"a":[9,10]}})");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->Doc, "d-1");
  EXPECT_EQ(r->DocID(), "d-1");
  EXPECT_EQ(r->Gen, "7.00000123");
  EXPECT_EQ(r->Epoch, 7);
  EXPECT_EQ(r->Commit, "c00000000012");
  EXPECT_EQ(r->Parent, "c00000000011");
  EXPECT_EQ(r->Through, -3);
  EXPECT_EQ(r->Floor, 5);
  // Index clients first in numeric order; "a" keeps its first place with the
  // later numbers; elements past the second are ignored.
  EXPECT_EQ(r->Seen, (std::vector<Entry>{{"2", 5, 6}, {"10", 1, 2}, {"a", 9, 10}, {"b", 7, 8}}));
}

TEST(ReadTest, AbsentFieldsTakeTheirDefaults) {
  for (std::string_view body : {R"({"v":2,"commit":"c1"})",
                                R"({"v":2,"commit":"c1","doc":null,"parent":null,"epoch":null,"seen":null})",
                                R"( {"v":2,"commit":"c1","seen":{}}  trailing <b> bytes are not looked at)"}) {
    auto r = ReadBody(body);
    ASSERT_TRUE(r.has_value()) << body << ": " << r.error().message();
    EXPECT_FALSE(r->Doc.has_value());
    EXPECT_EQ(r->DocID(), "doc0123456789abc");
    EXPECT_EQ(r->Gen, "");
    EXPECT_FALSE(r->Parent.has_value());
    EXPECT_EQ(r->Epoch, 0);
    EXPECT_EQ(r->Through, 0);
    EXPECT_EQ(r->Floor, -1);
    EXPECT_TRUE(r->Seen.empty());
  }
}

TEST(ReadTest, RefusesMalformedRecords) {
  const std::string common = "the sheet's commit record cannot be read: ";
  struct Case {
    std::string body;
    std::string detail;
  } cases[] = {
      {R"({"v":3,"commit":"c1"})", "not a version 2 record with a commit"},
      {R"({"v":2})", "not a version 2 record with a commit"},
      {R"({"v":2,"commit":""})", "not a version 2 record with a commit"},
      {R"({"v":2,"commit":7})", "not a version 2 record with a commit"},
      {R"({"v":2.0,"commit":"c1"})", "not a version 2 record with a commit"},
      {R"({"v":"2","commit":"c1"})", "not a version 2 record with a commit"},
      {R"({"commit":"c1"})", "not a version 2 record with a commit"},
      {R"([2,"c1"])", "not a version 2 record with a commit"},
      {R"({"v":2,"commit":"c1","epoch":1.5})", R"(parsing "1.5": invalid syntax)"},
      {R"({"v":2,"commit":"c1","floor":1e3})", R"(parsing "1e3": invalid syntax)"},
      {R"({"v":2,"commit":"c1","through":9223372036854775808})",
       R"(parsing "9223372036854775808": value out of range)"},
      {R"({"v":2,"commit":"c1","epoch":"5"})", "epoch is not a number"},
      {R"({"v":2,"commit":"c1","doc":5})", "doc is not a text"},
      {R"({"v":2,"commit":"c1","seen":[]})", "seen is not an object"},
      {R"({"v":2,"commit":"c1","seen":"a"})", "seen is not an object"},
      {R"({"v":2,"commit":"c1","seen":{"a":[5]}})", "a ledger entry is not [n, epoch]"},
      {R"({"v":2,"commit":"c1","seen":{"a":5}})", "a ledger entry is not [n, epoch]"},
      {R"({"v":2,"commit":"c1","seen":{"a":[5,"2"]}})", "a ledger entry is not [n, epoch]"},
      {R"({"v":2,"commit":"c1","seen":{"a":[5,2.5]}})", "a ledger entry is not two integers"},
      // Members are checked in order, even when a later one would replace it.
      {R"({"v":2,"commit":"c1","seen":{"a":[5],"a":[5,2]}})", "a ledger entry is not [n, epoch]"},
  };
  for (const Case& c : cases) {
    auto r = ReadBody(c.body);
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_EQ(r.error().message(), common + c.detail) << c.body;
    EXPECT_TRUE(r.error().Is(kUnreadableCode));
  }
}

TEST(ReadTest, DecoderFailuresCarryTheDecodersMessage) {
  for (std::string_view body : {"", "   ", R"({"v":2,"commit":"c1")", R"({"v":2,"commit":"c1",})", "not json"}) {
    auto r = ReadBody(body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_TRUE(r.error().message().starts_with("the sheet's commit record cannot be read: json: "))
        << r.error().message();
    EXPECT_TRUE(r.error().Is(kUnreadableCode));
  }
}

TEST(ReadTest, RefusesBoundsOutsideThePage) {
  auto r = Read("<p>x</p>", Bounds{.TagStart = 0, .TagEnd = 40, .BodyStart = 5, .BodyEnd = 30});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(kUnreadableCode));
}

TEST(OrderedTest, OnlyPagesWithAReadableRecord) {
  struct Case {
    std::string page;
    bool ordered;
  } cases[] = {
      {Page(R"({"v":2,"commit":"c1"})"), true},
      {Page(R"({"v":2,"commit":""})"), false},
      {Page("{"), false},
      {"<p>sheet-commit</p>", false},
      {"<p>plain page</p>", false},
      {R"(<script sheet-commit>{"v":2,"commit":"c1"})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Ordered(c.page), c.ordered) << c.page;
}

}  // namespace
}  // namespace fernwick::commitrecord
