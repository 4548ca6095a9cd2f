#include "core/apps/app_ai/slots.h"

#include <gtest/gtest.h>

#include <ctime>

namespace fernwick::appai {
namespace {

using namespace std::chrono_literals;

// A moment s seconds after a fixed start, on both clocks.
Instant At(std::chrono::seconds s) {
  static const Instant start = Instant::Now();
  return {start.wall + s, start.mono + s};
}

TEST(AskSlots, TwoRunAtOnceAndOnePerApp) {
  AskSlots slots;
  auto a = slots.Take("a", At(0s));
  ASSERT_EQ(a.code, "");
  EXPECT_EQ(slots.Take("a", At(1s)).code, "busy") << "the same app while its ask runs";
  auto b = slots.Take("b", At(1s));
  ASSERT_EQ(b.code, "");
  EXPECT_EQ(slots.Take("c", At(2s)).code, "busy") << "a third app while two run";
  b.release();
  b.release();  // a second run does nothing
  EXPECT_EQ(slots.Running(), 1u);
  auto c = slots.Take("c", At(3s));
  EXPECT_EQ(c.code, "") << "a slot is free again once one finished";
  EXPECT_FALSE(slots.Take("d", At(3s)).release);
}

TEST(AskSlots, SixtyAnHourAndRefusalsDoNotCount) {
  AskSlots slots;
  for (int i = 0; i < 60; ++i) {
    auto t = slots.Take("a", At(std::chrono::seconds(i)));
    ASSERT_EQ(t.code, "") << i;
    EXPECT_EQ(slots.Take("a", At(std::chrono::seconds(i))).code, "busy") << "refused while running";
    t.release();
  }
  EXPECT_TRUE(slots.Over("a", At(60s)));
  EXPECT_EQ(slots.Take("a", At(60s)).code, "hourly");
  EXPECT_EQ(slots.Take("a", At(61s)).code, "hourly") << "a refused attempt leaves no trace";
  EXPECT_FALSE(slots.Over("b", At(61s)));
  // The first ask was at 0 s: exactly an hour later it no longer counts.
  EXPECT_TRUE(slots.Over("a", At(3599s)));
  EXPECT_FALSE(slots.Over("a", At(3600s)));
  auto t = slots.Take("a", At(3600s));
  EXPECT_EQ(t.code, "");
  t.release();
  EXPECT_EQ(slots.Take("a", At(3600s)).code, "hourly") << "the 61st of the rolling hour";
}

TEST(AskSlots, ALiftHoldsUntilLocalMidnight) {
  AskSlots slots;
  for (int i = 0; i < 60; ++i) slots.Take("a", At(std::chrono::seconds(i))).release();
  Instant now = At(60s);
  slots.AllowToday("a", now);
  auto midnight = NextLocalMidnight(now.wall);
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(midnight - now.wall);
  ASSERT_GT(before, 0s);
  ASSERT_LE(before, 25h);
  EXPECT_FALSE(slots.Over("a", now));
  for (int i = 0; i < 100; ++i) {
    auto t = slots.Take("a", now);
    ASSERT_EQ(t.code, "") << i;
    t.release();
  }
  // From midnight on (within the same hour of asks) the limit counts again.
  Instant at_midnight{midnight, now.mono};
  EXPECT_TRUE(slots.Over("a", at_midnight));
  EXPECT_EQ(slots.Take("a", at_midnight).code, "hourly");
}

TEST(AskSlots, NextLocalMidnightIsTheStartOfTheNextLocalDay) {
  auto now = std::chrono::system_clock::now();
  auto m = NextLocalMidnight(now);
  std::time_t secs = std::chrono::system_clock::to_time_t(m);
  std::tm local{};
  localtime_r(&secs, &local);
  EXPECT_EQ(local.tm_hour, 0);
  EXPECT_EQ(local.tm_min, 0);
  EXPECT_EQ(local.tm_sec, 0);
  EXPECT_GT(m, now);
  EXPECT_EQ(NextLocalMidnight(m - 1s), m);
}

}  // namespace
}  // namespace fernwick::appai
