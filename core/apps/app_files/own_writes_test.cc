#include "core/apps/app_files/own_writes.h"

#include <gtest/gtest.h>

namespace fernwick::appfiles {
namespace {

using namespace std::chrono_literals;

TEST(OwnWrites, AnEchoCountsForThreeSecondsAndOnlyForItsBytes) {
  OwnWrites w;
  auto now = OwnWrites::Clock::now();
  w.SetClockForTesting([&] { return now; });
  w.Record("/apps/a.html", "v2");
  EXPECT_TRUE(w.Is("/apps/a.html", "v2"));
  EXPECT_TRUE(w.Is("/apps/a.html", "v2"));  // a match stays
  EXPECT_FALSE(w.Is("/apps/a.html", "v3"));
  EXPECT_FALSE(w.Is("/apps/b.html", "v2"));
  now += 3s;
  EXPECT_TRUE(w.Is("/apps/a.html", "v2"));
  now += 1ms;
  EXPECT_FALSE(w.Is("/apps/a.html", "v2"));
  w.Record("", "x");
  EXPECT_FALSE(w.Is("", "x"));
}

TEST(OwnWrites, AFailedWriteTakesBackOnlyItsOwnNote) {
  OwnWrites w;
  w.Record("/a", "first");
  w.Record("/a", "second");  // a newer write of the same path
  w.ClearIf("/a", "first");
  EXPECT_TRUE(w.Is("/a", "second"));
  w.ClearIf("/a", "second");
  EXPECT_FALSE(w.Is("/a", "second"));
  w.Record("/b", "x");
  w.Clear("/b");
  EXPECT_FALSE(w.Is("/b", "x"));
}

TEST(OwnWrites, HoldsABoundedNumberOfPaths) {
  OwnWrites w;
  auto now = OwnWrites::Clock::now();
  w.SetClockForTesting([&] { return now; });
  for (size_t i = 0; i <= kMaxOwnWrites; ++i) {
    w.Record("/p" + std::to_string(i), "x");
    now += 1ms;
  }
  EXPECT_FALSE(w.Is("/p0", "x"));  // the oldest made room
  EXPECT_TRUE(w.Is("/p1", "x"));
  EXPECT_TRUE(w.Is("/p" + std::to_string(kMaxOwnWrites), "x"));
}

}  // namespace
}  // namespace fernwick::appfiles
