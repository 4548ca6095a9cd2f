#include "core/data/sheets/formula_refs.h"

#include <gtest/gtest.h>

namespace fernwick::gridcodec {
namespace {

std::vector<std::string> Ids(std::string_view prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

Frame TwoSheets() {
  return NewFrame({{"s1", "Data", Ids("r", 10), Ids("c", 5)}, {"s2", "My Sheet", Ids("q", 3), Ids("k", 3)}});
}

TEST(Standard, CanonicalSpelling) {
  Frame f = TwoSheets();
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"=sum(a1:b2)", "=SUM(A1:B2)"},
      {"=b2:a1", "=A1:B2"},
      {"=$B2:A$1", "=$A1:B$2"},
      {"=data!a1", "=Data!A1"},
      {"='my sheet'!a1", "='My Sheet'!A1"},
      {"=A1:A50", "=A1:A50"},
      {"=A50", "=A50"},
      {"=A:B", "=A:B"},
      {"=A1:B", "=A1:B"},
      {"=B1:A", "=A1:B"},
      {"=1:5", "=1:5"},
      {"=$3:1", "=$1:3"},
      {"=Nowhere!A1", "=Nowhere!A1"},
      {"=true+false", "=TRUE+FALSE"},
      {"=1 + a1", "=1 + A1"},
      {"=\"a1\"&b1", "=\"a1\"&B1"},
      {"=1+", "=1+"},
      {"a1", "a1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto got = Standard(c.in, "s1", f);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  auto deep = Standard("=" + std::string(1000, '(') + "1" + std::string(1000, ')'), "s1", f);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "a formula nests too deeply to read");
}

TEST(Standard, SheetNamesQuotedOnlyWhenNeeded) {
  const struct {
    const char* name;
    const char* want;
  } cases[] = {{"Q1", "='Q1'!A1"},     {"A.B", "=A.B!A1"},          {"_x", "=_x!A1"},
               {"2024", "='2024'!A1"}, {"My Sheet", "='My Sheet'!A1"}, {"It's", "='It''s'!A1"},
               {"ABCD1", "=ABCD1!A1"}};
  for (const auto& c : cases) {
    Frame f = NewFrame({{"s1", "Data", Ids("r", 2), Ids("c", 2)}, {"s2", c.name, Ids("q", 2), Ids("k", 2)}});
    std::string in = "=" + QuoteName(c.name) + "!a1";
    auto got = Standard(in, "s1", f);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(Print, FollowsRowsAndColumnsBetweenFrames) {
  Frame before = NewFrame({{"s1", "Data", {"r0", "r1", "r2", "r3", "r4"}, {"c0", "c1", "c2"}},
                           {"s2", "Other", {"q0"}, {"k0"}}});
  // r1 and r2 deleted, r4 moved first; column c0 deleted; sheet s2 removed.
  Frame after = NewFrame({{"s1", "Data", {"r4", "r0", "r3"}, {"c1", "c2"}}});
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"=B2", "=#REF!"},             // its row is gone
      {"=B1+B5", "=A2+A1"},          // moved rows and columns
      {"=SUM(B2:C3)", "=SUM(#REF!)"},  // no row of the span survives
      {"=SUM(B2:C4)", "=SUM(A3:B3)"},  // shrinks to the surviving row r3
      {"=A1", "=#REF!"},             // its column is gone
      {"=A1:C1", "=A2:B2"},          // shrinks to the surviving columns
      {"=Other!A1+1", "=#REF!+1"},   // its sheet is gone
      {"=B:C", "=A:B"},
      {"=B2:C", "=A3:B"},            // r1 gone: next surviving row after it
      {"=Zed!A1", "=Zed!A1"},
  };
  for (const auto& c : cases) {
    auto b = Bind(c.in, "s1", before);
    ASSERT_TRUE(b.has_value() && b->has_value()) << c.in;
    EXPECT_EQ(Print(**b, "s1", before, after), c.want) << c.in;
  }
  auto none = Bind("=SUM(", "s1", before);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(Frame, RepeatedIdReplacesInPlaceAndNamesIgnoreCase) {
  Frame f = NewFrame({{"a", "One", {}, {}}, {"b", "Two", {}, {}}, {"a", "Uno", {"x"}, {}}});
  ASSERT_EQ(f.order.size(), 2u);
  EXPECT_EQ(f.order[0].name, "Uno");
  EXPECT_EQ(f.ByName("TWO"), &f.order[1]);
  EXPECT_EQ(f.ByName("One"), nullptr);
  Frame u = NewFrame({{"a", "\xC3\x9C" "bersicht", {}, {}}, {"b", "\xCE\xA3\xCE\x91", {}, {}}});
  EXPECT_EQ(u.ByName("\xC3\xBC" "BERSICHT"), &u.order[0]);  // Ü and ü
  EXPECT_EQ(u.ByName("\xCF\x83\xCE\xB1"), &u.order[1]);      // ΣΑ and σα
  EXPECT_EQ(ColIndex("A"), 0);
  EXPECT_EQ(ColIndex("az"), 51);
  EXPECT_EQ(ColIndex("BA"), 52);
  EXPECT_EQ(ColName(16383), "XFD");
  EXPECT_EQ(ColName(26), "AA");
}

}  // namespace
}  // namespace fernwick::gridcodec
