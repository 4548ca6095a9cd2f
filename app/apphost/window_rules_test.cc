#include "app/apphost/window_rules.h"

#include <gtest/gtest.h>

namespace fernwick::apphost {
namespace {

TEST(PageZoom, StepsFromAnyZoom) {
  struct Case {
    double from, in, out;
  } cases[] = {
      {1.2, 1.25, 1.1}, {3.0, 3.0, 2.5}, {0.5, 0.67, 0.5}, {0.6695, 0.75, 0.5}, {1.0, 1.1, 0.9}, {9.0, 3.0, 3.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ZoomIn(c.from), c.in) << c.from;
    EXPECT_DOUBLE_EQ(ZoomOut(c.from), c.out) << c.from;
  }
}

TEST(WindowWish, MinimumAndFirstSize) {
  WindowSpec only_min;
  only_min.min_width = 300;
  EXPECT_EQ(MinimumSize(only_min), (Size{300, 200}));
  EXPECT_EQ(MinimumSize(WindowSpec{}), kLeastSize);
  EXPECT_EQ(MinimumSize(std::nullopt), kLeastSize);
  WindowSpec small;
  small.min_width = 120;
  small.min_height = 150;
  EXPECT_EQ(MinimumSize(small), (Size{200, 200}));

  WindowSpec wish;
  wish.width = 800;
  wish.height = 600;
  EXPECT_EQ(FirstSize(wish, false, kFirstSize, Size{1000, 700}, kLeastSize), (Size{800, 600}));
  // A saved frame wins; no size in the wish changes nothing.
  EXPECT_EQ(FirstSize(wish, true, kFirstSize, Size{1000, 700}, kLeastSize), std::nullopt);
  EXPECT_EQ(FirstSize(only_min, false, kFirstSize, Size{1000, 700}, kLeastSize), std::nullopt);
  // One side given keeps the other; the screen bounds both, the minimum wins.
  WindowSpec tall;
  tall.height = 4000;
  EXPECT_EQ(FirstSize(tall, false, kFirstSize, Size{1000, 700}, kLeastSize), (Size{1000, 700}));
  EXPECT_EQ(FirstSize(tall, false, kFirstSize, std::nullopt, kLeastSize), (Size{1100, 4000}));
  EXPECT_EQ(FirstSize(wish, false, kFirstSize, Size{300, 250}, Size{360, 280}), (Size{360, 280}));
}

TEST(RendererEnd, TheFirstInAMinuteReloadsAndTheNextAsks) {
  const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  using std::chrono::seconds;
  EXPECT_FALSE(AskAfterRendererEnd(std::nullopt, t0));
  EXPECT_TRUE(AskAfterRendererEnd(t0, t0 + seconds(30)));
  EXPECT_TRUE(AskAfterRendererEnd(t0, t0 + seconds(59)));
  EXPECT_FALSE(AskAfterRendererEnd(t0, t0 + seconds(60)));
  EXPECT_FALSE(AskAfterRendererEnd(t0, t0 + seconds(90)));
}

}  // namespace
}  // namespace fernwick::apphost
