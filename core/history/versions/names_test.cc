#include "core/history/versions/names.h"

#include <gtest/gtest.h>

namespace fernwick::versions {
namespace {

using std::chrono::milliseconds;

SysTime At(int64_t ms) { return SysTime(milliseconds(ms)); }

TEST(VersionNames, StampsShowTheTimeInItsZone) {
  // 2025-03-04T09:11:12.345Z
  const SysTime t = At(1741079472345);
  struct Case {
    int offset;
    int64_t seq;
    const char* want;
  } cases[] = {
      {3600, 0, "2025-03-04-10-11-12-345+0100.html"},
      {3600, 1, "2025-03-04-10-11-12-345+0100-01.html"},
      {3600, 99, "2025-03-04-10-11-12-345+0100-99.html"},
      {3600, 100, "2025-03-04-10-11-12-345+0100-100.html"},
      {0, 0, "2025-03-04-09-11-12-345+0000.html"},
      {-(5 * 3600 + 30 * 60), 0, "2025-03-04-03-41-12-345-0530.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryName(ZonedTime{t, c.offset}, c.seq), c.want);
  }
  // Milliseconds are truncated, not rounded.
  EXPECT_EQ(FormatStamp(ZonedTime{t + std::chrono::microseconds(999), 0}), "2025-03-04-09-11-12-345+0000");
}

TEST(VersionNames, ParseGivesInstantSequenceAndZone) {
  struct Case {
    const char* name;
    int64_t ms;
    int offset;
    int64_t seq;
  } cases[] = {
      {"2025-03-04-10-11-12-345+0000.html", 1741083072345, 0, 0},
      {"2025-03-04-10-11-12-345Z.html", 1741083072345, 0, 0},
      {"2025-03-04-10-11-12-345-0000.html", 1741083072345, 0, 0},
      {"2025-03-04-10-11-12-345+0100-07.html", 1741079472345, 3600, 7},
      {"2025-03-04-10-11-12-345+0100-123.html", 1741079472345, 3600, 123},
      // Out-of-range fields roll over: month 13 is January of the next year.
      {"2024-13-01-00-00-00-000Z.html", 1735689600000, 0, 0},
  };
  for (const Case& c : cases) {
    auto p = ParseEntryName(c.name);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->time.instant, At(c.ms)) << c.name;
    EXPECT_EQ(p->time.offset_seconds, c.offset) << c.name;
    EXPECT_EQ(p->seq, c.seq) << c.name;
  }
  for (const char* bad : {"2025-03-04-10-11-12-345+0100-7.html", "2025-03-04-10-11-12-345.html",
                          "2025-03-04-10-11-12-345+0100.htm", "meta.json",
                          "2025-03-04-10-11-12-345+0100.key.html.zst", ".fernwick-ver-abc"}) {
    auto p = ParseEntryName(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error().message(), "invalid version name");
    EXPECT_TRUE(p.error().Is(kCodeInvalidName));
  }
}

TEST(VersionNames, RoundTripAndEntryTimeText) {
  const ZonedTime t{At(1741079472345), 3600};
  auto p = ParseEntryName(EntryName(t, 3));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->time.instant, t.instant);
  EXPECT_EQ(p->seq, 3);
  EXPECT_EQ(FormatEntryTime(p->time), "2025-03-04T10:11:12.345+01:00");
  EXPECT_EQ(FormatEntryTime(ZonedTime{At(1741079472000), 0}), "2025-03-04T09:11:12Z");
  EXPECT_EQ(FormatEntryTime(ZonedTime{At(1741079472300), -3600}), "2025-03-04T08:11:12.3-01:00");
}

TEST(VersionNames, HistoryOrder) {
  auto a = *ParseEntryName("2025-03-04-10-00-00-000+0100.html");  // 09:00Z
  auto b = *ParseEntryName("2025-03-04-09-30-00-000+0000.html");  // 09:30Z
  EXPECT_TRUE(OrderBefore(a.time.instant, a.seq, "a", b.time.instant, b.seq, "b"));
  EXPECT_FALSE(OrderBefore(b.time.instant, b.seq, "b", a.time.instant, a.seq, "a"));
  // Same instant: sequence decides, then the name.
  EXPECT_TRUE(OrderBefore(a.time.instant, 1, "z", a.time.instant, 2, "a"));
  EXPECT_TRUE(OrderBefore(a.time.instant, 0, "2025-a", a.time.instant, 0, "2025-b"));
}

TEST(VersionNames, DeltaAndKeyframeNames) {
  auto d = ParseDeltaName("2025-03-04-10-11-12-345+0100-01.html.from-2025-03-04-10-11-12-345+0100.zst");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->version, "2025-03-04-10-11-12-345+0100-01.html");
  EXPECT_EQ(d->keyframe, "2025-03-04-10-11-12-345+0100.key.html.zst");
  EXPECT_FALSE(ParseDeltaName("2025-03-04-10-11-12-345+0100.html"));
  EXPECT_FALSE(ParseDeltaName("x.html.from-2025-03-04-10-11-12-345+0100.zst"));
  EXPECT_TRUE(IsKeyframeName("2025-03-04-10-11-12-345+0100-02.key.html.zst"));
  EXPECT_FALSE(IsKeyframeName("2025-03-04-10-11-12-345+0100.html"));
  EXPECT_EQ(DeltaFileName("2025-03-04-10-11-12-345+0100.html", StampOf("2025-03-04-10-11-12-345+0100.html")),
            "2025-03-04-10-11-12-345+0100.html.from-2025-03-04-10-11-12-345+0100.zst");
}

}  // namespace
}  // namespace fernwick::versions
