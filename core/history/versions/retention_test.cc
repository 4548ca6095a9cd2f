#include "core/history/versions/retention.h"

#include <gtest/gtest.h>

namespace fernwick::versions {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// 2025-06-15T12:00:00Z
const SysTime kNow = SysTime(seconds(1749988800));

std::vector<bool> Keep(std::vector<SysTime> times) { return Retained(times, kNow, 0); }

TEST(Retained, TierEdges) {
  const SysTime d10 = kNow - hours(24 * 10);
  struct Case {
    const char* what;
    std::vector<SysTime> times;
    std::vector<bool> want;
  } cases[] = {
      {"exactly 48 hours old stays", {kNow - hours(48)}, {true}},
      {"future times stay", {kNow + hours(5)}, {true}},
      {"same UTC hour 10 days ago: later one", {d10, d10 + minutes(30)}, {false, true}},
      {"same day, other hours 10 days ago", {d10 - hours(2), d10}, {true, true}},
      {"same day 30 days ago: newest of the day", {kNow - hours(24 * 30 + 3), kNow - hours(24 * 30)}, {false, true}},
      // 2025-01-06 and 2025-01-08 share ISO week 2 (more than 90 days old).
      {"same ISO week", {SysTime(seconds(1736164800)), SysTime(seconds(1736337600))}, {false, true}},
      // Sunday 2024-12-29 ends ISO week 52; Monday 2024-12-30 starts week 1 of
      // 2025. Both are in December, so only the week tier keeps the Sunday.
      {"ISO weeks start on Monday", {SysTime(seconds(1735473600)), SysTime(seconds(1735560000))}, {true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(Keep(c.times), c.want) << c.what;
}

TEST(Retained, OlderThanAYearKeepsNewestOfEachMonth) {
  // 2023-03-01, 2023-03-20, 2023-04-02 (all more than 365 days old).
  const std::vector<SysTime> times = {SysTime(seconds(1677672000)), SysTime(seconds(1679313600)),
                                      SysTime(seconds(1680436800))};
  EXPECT_EQ(Keep(times), (std::vector<bool>{false, true, true}));
}

TEST(Retained, BucketsFollowTheGivenZone) {
  // 23:30Z and 00:30Z next day, 30 days ago: different UTC days, one day at +02:00.
  const SysTime a = SysTime(seconds(1749988800)) - hours(24 * 30) + hours(11) + minutes(30);
  const SysTime b = a + hours(1);
  EXPECT_EQ(Retained({a, b}, kNow, 0), (std::vector<bool>{true, true}));
  EXPECT_EQ(Retained({a, b}, kNow, 7200), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace fernwick::versions
