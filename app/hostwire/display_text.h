// The display texts the snapshot adapter makes, in fixed English whatever
// the person's language (the patterns of the "en_US_POSIX" locale):
//   a moment today:      "Today at 9:30 AM"
//   a moment yesterday:  "Yesterday at 11:59 PM"
//   any other moment:    "Mar 1, 2025"
//   no moment:           ""
// Days are calendar days of the zone handed in; "yesterday" is the calendar
// date before now's there, not now less 24 hours. The time is the hour
// without a leading zero (12 for noon and midnight), two-digit minutes, an
// ASCII space and AM or PM.
//
// A byte count in a decimal file-size form of our own (1 KB is 1,000
// bytes): "1 byte", "999 bytes", "12 KB" (whole kilobytes), "1.5 MB" (one
// decimal), "2.25 GB" (two decimals, also for TB and PB), trailing zero
// decimals dropped ("2 MB", "1.2 GB"); "Zero KB" for 0 and below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/hostwire/time_zone.h"
#include "lib/base/time_format.h"

namespace fernwick::app::hostwire {

// The text of when, seen at now in zone.
std::string FormatTime(const std::optional<base::SysTime>& when, base::SysTime now, const TimeZone& zone);

// The time-of-day text of t in zone: "9:30 AM".
std::string TimeOfDayText(base::SysTime t, const TimeZone& zone);
// The medium date text of t in zone: "Mar 1, 2025".
std::string DateText(base::SysTime t, const TimeZone& zone);

// The size text of a byte count.
std::string ByteCountText(int64_t bytes);

}  // namespace fernwick::app::hostwire
