#include "app/hostwire/display_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernwick::app::hostwire {
namespace {

base::SysTime At(const char* rfc3339) { return *base::ParseRFC3339(rfc3339); }

TimeZone Zone(const char* name) {
  auto z = TimeZone::Named(name);
  EXPECT_TRUE(z) << name << ": " << z.error().message();
  return z ? *z : TimeZone::UTC();
}

TEST(FormatTime, TodayYesterdayOrTheDate) {
  const TimeZone ny = Zone("America/New_York");
  const base::SysTime now = At("2025-03-05T15:00:00-05:00");
  struct Case {
    const char* when;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"2025-03-05T09:30:00-05:00", "Today at 9:30 AM"},
           {"2025-03-05T00:00:00-05:00", "Today at 12:00 AM"},
           {"2025-03-05T12:05:00-05:00", "Today at 12:05 PM"},
           {"2025-03-05T23:59:59-05:00", "Today at 11:59 PM"},  // later today still reads today
           {"2025-03-04T23:59:00-05:00", "Yesterday at 11:59 PM"},
           {"2025-03-04T00:00:00-05:00", "Yesterday at 12:00 AM"},
           {"2025-03-03T23:59:59-05:00", "Mar 3, 2025"},
           {"2025-03-06T00:00:00-05:00", "Mar 6, 2025"},  // tomorrow: its date
           {"2024-12-31T23:00:00-05:00", "Dec 31, 2024"},
           {"1969-12-31T12:00:00-05:00", "Dec 31, 1969"},
       }) {
    EXPECT_EQ(FormatTime(At(c.when), now, ny), c.want) << c.when;
  }
  EXPECT_EQ(FormatTime(std::nullopt, now, ny), "");
  // A minute before midnight of yesterday, seen two days later: its date.
  EXPECT_EQ(FormatTime(At("2025-03-04T23:59:00-05:00"), At("2025-03-07T10:00:00-05:00"), ny), "Mar 4, 2025");
  // The same instants in UTC fall on other days.
  EXPECT_EQ(FormatTime(At("2025-03-04T23:59:00-05:00"), now, TimeZone::UTC()), "Today at 4:59 AM");
}

TEST(FormatTime, YesterdayIsTheCalendarDayBeforeNotTwentyFourHours) {
  const TimeZone berlin = Zone("Europe/Berlin");
  // 30 March 2025 has 23 hours in Berlin: 10:00 that day is less than 24
  // hours before 00:30 on the 31st, and still yesterday.
  const base::SysTime now = At("2025-03-31T00:30:00+02:00");
  EXPECT_EQ(FormatTime(At("2025-03-30T10:00:00+02:00"), now, berlin), "Yesterday at 10:00 AM");
  EXPECT_EQ(FormatTime(At("2025-03-30T00:10:00+01:00"), now, berlin), "Yesterday at 12:10 AM");
  EXPECT_EQ(FormatTime(At("2025-03-29T23:50:00+01:00"), now, berlin), "Mar 29, 2025");
  // 26 October has 25 hours: its first minutes are more than 24 hours before
  // 00:30 on the 27th, and still yesterday.
  EXPECT_EQ(FormatTime(At("2025-10-26T00:10:00+02:00"), At("2025-10-27T00:30:00+01:00"), berlin),
            "Yesterday at 12:10 AM");
}

TEST(ByteCountText, DecimalFileSizes) {
  struct Case {
    int64_t bytes;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {0, "Zero KB"},
           {-5, "Zero KB"},
           {1, "1 byte"},
           {999, "999 bytes"},
           {1000, "1 KB"},
           {1499, "1 KB"},
           {12345, "12 KB"},
           {999499, "999 KB"},
           {999999, "1 MB"},
           {1500000, "1.5 MB"},
           {2000000, "2 MB"},
           {123456789, "123.5 MB"},
           {2250000000, "2.25 GB"},
           {1200000000, "1.2 GB"},
           {5000000000000, "5 TB"},
           {INT64_MAX, "9.22 EB"},
       }) {
    EXPECT_EQ(ByteCountText(c.bytes), c.want) << c.bytes;
  }
}

}  // namespace
}  // namespace fernwick::app::hostwire
