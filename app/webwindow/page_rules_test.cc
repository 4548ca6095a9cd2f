#include "app/webwindow/page_rules.h"

#include <gtest/gtest.h>

namespace fernwick::app::webwindow {
namespace {

TEST(PageZoom, StepsInAndOutFromOnAndBetweenTheSteps) {
  struct Case {
    double from, in, out;
  };
  for (const Case& c : {Case{1.0, 1.1, 0.9}, Case{1.2, 1.25, 1.1}, Case{3.0, 3.0, 2.5}, Case{0.5, 0.67, 0.5},
                        Case{0.3, 0.5, 0.5}, Case{4.0, 3.0, 3.0}, Case{1.0005, 1.1, 0.9}}) {
    EXPECT_DOUBLE_EQ(ZoomIn(c.from), c.in) << c.from;
    EXPECT_DOUBLE_EQ(ZoomOut(c.from), c.out) << c.from;
  }
}

TEST(PageWindowSize, TheDefaultFitsTheScreenButNeverGoesBelowTheMinimum) {
  EXPECT_EQ(InitialContentSize({1280, 1024}, {0, 0}), (ContentSize{1120, 760}));
  EXPECT_EQ(InitialContentSize({1000, 700}, {0, 28}), (ContentSize{976, 648}));
  EXPECT_EQ(InitialContentSize({400, 300}, {0, 28}), kMinSize);
  EXPECT_EQ(InitialContentSize({0, 0}, {0, 28}), kDefaultSize);
}

}  // namespace
}  // namespace fernwick::app::webwindow
