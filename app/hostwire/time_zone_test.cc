#include "app/hostwire/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/base/file_util.h"

namespace fernwick::app::hostwire {
namespace {

base::SysTime TimeZoneAt(const char* rfc3339) { return *base::ParseRFC3339(rfc3339); }

struct OffsetCase {
  const char* at;
  int64_t want;  // seconds east of UTC
};

const std::vector<OffsetCase> kBerlin{
    {"2025-03-30T00:59:59Z", 3600}, {"2025-03-30T01:00:00Z", 7200}, {"2025-10-26T00:59:59Z", 7200},
    {"2025-10-26T01:00:00Z", 3600}, {"2051-07-01T00:00:00Z", 7200}, {"2051-12-01T00:00:00Z", 3600},
    {"2100-03-28T01:00:00Z", 7200}, {"1975-06-01T00:00:00Z", 3600},  // no summer time then
};

const std::vector<OffsetCase> kNewYork{
    {"2025-03-09T06:59:59Z", -18000}, {"2025-03-09T07:00:00Z", -14400}, {"2025-11-02T05:59:59Z", -14400},
    {"2025-11-02T06:00:00Z", -18000}, {"2060-07-04T12:00:00Z", -14400}, {"2060-01-04T12:00:00Z", -18000},
};

void Expect(const TimeZone& z, const std::vector<OffsetCase>& cases, const char* name) {
  for (const OffsetCase& c : cases) EXPECT_EQ(z.OffsetAt(TimeZoneAt(c.at)), c.want) << name << " at " << c.at;
}

TEST(TimeZone, ZoneFilesAndTheirFooterRules) {
  auto berlin = TimeZone::Named("Europe/Berlin");
  ASSERT_TRUE(berlin) << berlin.error().message();
  Expect(*berlin, kBerlin, "Europe/Berlin");
  auto ny = TimeZone::Named(":America/New_York");
  ASSERT_TRUE(ny) << ny.error().message();
  Expect(*ny, kNewYork, "America/New_York");
}

TEST(TimeZone, RulesAlone) {
  auto berlin = TimeZone::FromRule("CET-1CEST,M3.5.0,M10.5.0/3");
  ASSERT_TRUE(berlin);
  Expect(*berlin, {kBerlin.begin(), kBerlin.end() - 1}, "CET rule");
  auto ny = TimeZone::FromRule("EST5EDT,M3.2.0,M11.1.0");
  ASSERT_TRUE(ny);
  Expect(*ny, kNewYork, "EST rule");
  // South of the equator daylight time spans New Year.
  auto sydney = TimeZone::FromRule("AEST-10AEDT,M10.1.0,M4.1.0/3");
  ASSERT_TRUE(sydney);
  EXPECT_EQ(sydney->OffsetAt(TimeZoneAt("2025-01-15T00:00:00Z")), 11 * 3600);
  EXPECT_EQ(sydney->OffsetAt(TimeZoneAt("2025-06-15T00:00:00Z")), 10 * 3600);
  EXPECT_EQ(sydney->OffsetAt(TimeZoneAt("2025-12-15T00:00:00Z")), 11 * 3600);
  auto fixed = TimeZone::FromRule("<+0530>-5:30");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->OffsetAt(TimeZoneAt("2025-06-15T00:00:00Z")), 5 * 3600 + 1800);
  for (const char* bad : {"", "E5", "CET", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0", "X<>1", "CET-200"}) {
    EXPECT_FALSE(TimeZone::FromRule(bad)) << bad;
  }
}

TEST(TimeZone, DaysAndSecondsOfTheLocalDay) {
  auto ny = TimeZone::Named("America/New_York");
  ASSERT_TRUE(ny);
  base::SysTime t = TimeZoneAt("2025-03-01T02:30:00Z");  // 21:30 on 28 February in New York
  EXPECT_EQ(ny->DayOf(t), TimeZone::UTC().DayOf(t) - 1);
  EXPECT_EQ(ny->SecondOfDay(t), 21 * 3600 + 1800);
  EXPECT_EQ(TimeZone::UTC().DayOf(TimeZoneAt("1969-12-31T23:59:59Z")), -1);
  EXPECT_EQ(TimeZone::UTC().SecondOfDay(TimeZoneAt("1969-12-31T23:59:59Z")), 86399);
}

TEST(TimeZone, RefusesBrokenFilesAndUnsafeNames) {
  auto bytes = base::ReadFile("/usr/share/zoneinfo/Europe/Berlin");
  ASSERT_TRUE(bytes);
  for (size_t cut : {size_t{0}, size_t{3}, size_t{44}, size_t{60}, bytes->size() / 2}) {
    EXPECT_FALSE(TimeZone::FromTZif(bytes->substr(0, cut))) << cut;
  }
  std::string garbled = *bytes;
  garbled[20] = '\x7f';  // an absurd count
  EXPECT_FALSE(TimeZone::FromTZif(garbled));
  // Every single byte changed, a zone file either reads or is refused;
  // nothing reads out of bounds (the sanitizer build checks that).
  for (size_t at = 0; at < bytes->size(); ++at) {
    for (char value : {'\x00', '\x7f', '\xff'}) {
      std::string changed = *bytes;
      changed[at] = value;
      if (auto z = TimeZone::FromTZif(changed)) z->OffsetAt(TimeZoneAt("2025-07-01T00:00:00Z"));
    }
  }
  // A name climbing out of the zone folder is no file name; as a rule it is refused too.
  EXPECT_FALSE(TimeZone::Named("../../../etc/passwd"));
  EXPECT_FALSE(TimeZone::Named("No/Such_Zone"));
}

TEST(TimeZone, LocalFollowsTZ) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(TimeZone::Local().OffsetAt(TimeZoneAt("2025-07-01T00:00:00Z")), 7200);
  setenv("TZ", "Not a zone", 1);
  EXPECT_EQ(TimeZone::Local().OffsetAt(TimeZoneAt("2025-07-01T00:00:00Z")), 0);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
}

}  // namespace
}  // namespace fernwick::app::hostwire
