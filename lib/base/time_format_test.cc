#include "lib/base/time_format.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace base {
namespace {

using namespace std::chrono;

// 2006-01-02T15:04:05Z and a time with a fraction.
const SysTime kRef = FromUnixSeconds(1136214245);
const SysTime kFrac = kRef + nanoseconds(123456700);

TEST(TimeFormat, FormatTable) {
  EXPECT_EQ(FormatRFC3339(kRef), "2006-01-02T15:04:05Z");
  EXPECT_EQ(FormatRFC3339(kFrac), "2006-01-02T15:04:05Z");
  EXPECT_EQ(FormatRFC3339(kRef, -7 * 3600), "2006-01-02T08:04:05-07:00");
  EXPECT_EQ(FormatRFC3339(kRef, 5 * 3600 + 1800), "2006-01-02T20:34:05+05:30");
  EXPECT_EQ(FormatRFC3339Nano(kRef), "2006-01-02T15:04:05Z");
  EXPECT_EQ(FormatRFC3339Nano(kFrac), "2006-01-02T15:04:05.1234567Z");
  EXPECT_EQ(FormatRFC3339Nano(kRef + milliseconds(500), 3600), "2006-01-02T16:04:05.5+01:00");
  EXPECT_EQ(FormatLogStamp(kFrac), "2006-01-02T15:04:05.123Z");
  EXPECT_EQ(FormatLogStamp(kRef + nanoseconds(999999999)), "2006-01-02T15:04:05.999Z");
  EXPECT_EQ(FormatLogStamp(FromUnixSeconds(0)), "1970-01-01T00:00:00.000Z");
  // Before 1970 the fraction still counts forward from the whole second.
  EXPECT_EQ(FormatRFC3339Nano(FromUnixMillis(-1)), "1969-12-31T23:59:59.999Z");
  // One nanosecond keeps all nine digits; the buffer form writes the same.
  char text[kRFC3339NanoMax];
  EXPECT_EQ(std::string_view(text, FormatRFC3339NanoTo(text, kFrac)), "2006-01-02T15:04:05.1234567Z");
  EXPECT_EQ(FormatRFC3339Nano(kRef + nanoseconds(1), -(9 * 3600 + 45 * 60)), "2006-01-02T05:19:05.000000001-09:45");
  EXPECT_EQ(FormatUTC(kRef, "%Y%m%d-%H%M"), "20060102-1504");
}

TEST(TimeFormat, ParseTable) {
  struct Case {
    const char* text;
    SysTime want;
    int offset;
  } ok[] = {
      {"2006-01-02T15:04:05Z", kRef, 0},
      {"2006-01-02T08:04:05-07:00", kRef, -7 * 3600},
      {"2006-01-02T15:04:05.1234567Z", kFrac, 0},
      {"2006-01-02T20:34:05.1234567+05:30", kFrac, 5 * 3600 + 1800},
      {"2006-01-02T15:04:05.1234567009Z", kFrac, 0},  // digits past nanoseconds dropped
      {"2024-02-29T00:00:00Z", FromUnixSeconds(1709164800), 0},
  };
  for (const auto& c : ok) {
    int off = 99;
    auto r = ParseRFC3339(c.text, &off);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.text;
    EXPECT_EQ(off, c.offset) << c.text;
  }
  for (const char* bad : {"", "2006-01-02", "2006-01-02 15:04:05Z", "2006-01-02T15:04:05", "2006-13-02T15:04:05Z",
                          "2023-02-29T00:00:00Z", "2006-01-02T24:00:00Z", "2006-01-02T15:04:60Z",
                          "2006-01-02T15:04:05.Z", "2006-01-02T15:04:05+0700", "2006-01-02T15:04:05Zjunk",
                          "06-01-02T15:04:05Z", "2006-01-02T15:04:05z", "9999-12-31T23:59:59Z",
                          "1000-01-01T00:00:00Z"}) {
    auto r = ParseRFC3339(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().Is(kInvalid));
  }
  // Round trip through the nanosecond form.
  auto now = system_clock::now();
  EXPECT_EQ(*ParseRFC3339(FormatRFC3339Nano(now, -3 * 3600)), now);
}

TEST(TimeFormat, LocalTimeUsesTheZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC-2", 1);  // POSIX form: two hours east of UTC
  tzset();
  EXPECT_EQ(LocalOffsetSeconds(kRef), 7200);
  EXPECT_EQ(FormatRFC3339Local(kRef), "2006-01-02T17:04:05+02:00");
  EXPECT_EQ(FormatLocal(kRef, "%H:%M"), "17:04");
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(TimeFormat, UnixHelpersFloor) {
  EXPECT_EQ(UnixSeconds(kFrac), 1136214245);
  EXPECT_EQ(UnixMillis(kFrac), 1136214245123);
  EXPECT_EQ(UnixNanos(kFrac), 1136214245123456700);
  EXPECT_EQ(UnixSeconds(FromUnixMillis(-1)), -1);
  EXPECT_EQ(UnixMillis(FromUnixNanos(-1)), -1);
  EXPECT_EQ(FromUnixMillis(1500), FromUnixSeconds(1) + milliseconds(500));
}

}  // namespace
}  // namespace base
