#include "core/data/sheets/cut.h"

#include <gtest/gtest.h>

#include "core/data/sheets/test_grids.h"

namespace fernwick::gridcodec {
namespace {

TEST(CutGrids, ReplacesEachCanonicalGridWithItsHole) {
  const std::string g0 = "<table grid></table>";
  const std::string g1(kCanonical);
  const std::string broken = "<table grid class=x><tr><td>keep</td></tr></table>";
  const std::string page = "<p>a</p>" + broken + "\n" + g0 + " between " + g1 + "<!-- after -->";
  auto cut = CutGrids(page, "m-1_X");
  ASSERT_TRUE(cut.has_value()) << cut.error().message();
  EXPECT_EQ(cut->Text, "<p>a</p>" + broken + "\n<table grid data-hole=\"m-1_X-0\"></table> between "
                                             "<table grid data-hole=\"m-1_X-1\"></table><!-- after -->");
  ASSERT_EQ(cut->Regions.size(), 2u);
  EXPECT_EQ(page.substr(cut->Regions[0].Start, cut->Regions[0].End - cut->Regions[0].Start), g0);
  EXPECT_EQ(page.substr(cut->Regions[1].Start, cut->Regions[1].End - cut->Regions[1].Start), g1);

  auto none = CutGrids("<table>plain</table>", "m");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->Text, "<table>plain</table>");
  EXPECT_TRUE(none->Regions.empty());
}

TEST(CutGrids, RefusesMarkersThatAreNotSafeOrNotUnique) {
  const std::string page = "x <table grid></table> inside-hmark";
  const struct {
    std::string marker;
    std::string message;
  } cases[] = {
      {"", "grid codec: a hole marker is letters, digits, - and _ only"},
      {"a b", "grid codec: a hole marker is letters, digits, - and _ only"},
      {"a\"", "grid codec: a hole marker is letters, digits, - and _ only"},
      {"hmark", "grid codec: the hole marker occurs in the document"},
      {"grid", "grid codec: the hole marker occurs in the document"},
  };
  for (const auto& c : cases) {
    auto cut = CutGrids(page, c.marker);
    ASSERT_FALSE(cut.has_value()) << c.marker;
    EXPECT_EQ(cut.error().message(), c.message);
  }
}

TEST(HoleMarker, IsFreshAndAbsentFromThePage) {
  const std::string page = "<table grid></table>";
  std::string a = HoleMarker(page), b = HoleMarker(page);
  EXPECT_NE(a, b);
  for (const std::string& m : {a, b}) {
    ASSERT_EQ(m.size(), 25u);
    EXPECT_EQ(m[0], 'h');
    EXPECT_EQ(m.find_first_not_of("0123456789abcdef", 1), std::string::npos);
    EXPECT_TRUE(CheckMarker(m, page).has_value());
  }
}

}  // namespace
}  // namespace fernwick::gridcodec
