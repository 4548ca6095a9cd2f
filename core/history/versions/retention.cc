#include "core/history/versions/retention.h"

#include <array>
#include <cstdint>
#include <map>

namespace fernwick::versions {
namespace {

enum class Bucket { kNone, kHour, kDay, kISOWeek, kMonth };

struct Tier {
  int64_t span_seconds;  // 0: unlimited
  Bucket bucket;
};

constexpr std::array<Tier, 5> kTiers = {{
    {172800, Bucket::kNone},
    {1209600, Bucket::kHour},
    {7776000, Bucket::kDay},
    {31536000, Bucket::kISOWeek},
    {0, Bucket::kMonth},
}};

int64_t FloorQuotient(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A number naming exactly one bucket of the kind.
int64_t BucketKey(SysTime t, int offset, Bucket b) {
  const int64_t s =
      FloorQuotient(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(), 1000000000);
  const int64_t local = s + offset;
  const int64_t days = FloorQuotient(local, 86400);
  switch (b) {
    case Bucket::kHour:
      return FloorQuotient(local, 3600);
    case Bucket::kDay:
      return days;
    case Bucket::kISOWeek: {
      // The ISO week starts on Monday and belongs to the year of its Thursday.
      const int64_t weekday = ((days % 7) + 7 + 3) % 7;  // 0 = Monday (1970-01-01 was a Thursday)
      const int64_t thursday = days - weekday + 3;
      return FloorQuotient(thursday, 7);
    }
    case Bucket::kMonth: {
      int64_t y;
      unsigned m, d;
      CivilFromDays(days, &y, &m, &d);
      return y * 12 + m;
    }
    case Bucket::kNone:
      break;
  }
  return 0;
}

}  // namespace

std::vector<bool> Retained(const std::vector<SysTime>& times, SysTime now, int zone_offset_seconds) {
  std::vector<bool> keep(times.size(), false);
  for (const Tier& tier : kTiers) {
    std::map<int64_t, size_t> last;
    for (size_t i = 0; i < times.size(); ++i) {
      const auto age = now - times[i];
      if (tier.span_seconds != 0 && age > std::chrono::seconds(tier.span_seconds)) continue;
      if (tier.bucket == Bucket::kNone) {
        keep[i] = true;
      } else {
        last[BucketKey(times[i], zone_offset_seconds, tier.bucket)] = i;
      }
    }
    for (const auto& [key, i] : last) keep[i] = true;
  }
  return keep;
}

}  // namespace fernwick::versions
