// Time stamps as text: RFC 3339, the log stamp, local time, Unix numbers.
//
// RFC 3339 follows Go's layouts: "2006-01-02T15:04:05Z07:00" (whole seconds)
// and RFC3339Nano (fraction up to nanoseconds with trailing zeros trimmed,
// and no fraction at all when it is zero). UTC is written "Z", other offsets
// "+hh:mm". The log stamp is UTC "YYYY-MM-DDTHH:MM:SS.mmmZ".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace base {

using SysTime = std::chrono::system_clock::time_point;

// "2006-01-02T15:04:05Z" in UTC (fraction dropped).
std::string FormatRFC3339(SysTime t);
// The same at a fixed offset east of UTC in seconds ("+02:00"; 0 gives "Z").
std::string FormatRFC3339(SysTime t, int offset_seconds);
// "2006-01-02T15:04:05.123456789Z" in UTC, trailing zeros of the fraction trimmed.
std::string FormatRFC3339Nano(SysTime t);
// The same at a fixed offset east of UTC in seconds.
std::string FormatRFC3339Nano(SysTime t, int offset_seconds);
// FormatRFC3339Nano(t) written into out, for writers that keep no string of
// it: the length written (at most kRFC3339NanoMax).
inline constexpr size_t kRFC3339NanoMax = 64;
size_t FormatRFC3339NanoTo(char (&out)[kRFC3339NanoMax], SysTime t);
// RFC 3339 in the local time zone with its offset (whole seconds).
std::string FormatRFC3339Local(SysTime t);
// "2006-01-02T15:04:05.000Z" in UTC: the log line stamp (milliseconds, truncated).
std::string FormatLogStamp(SysTime t);
// strftime(fmt) of t in UTC; fmt must be a strftime format.
std::string FormatUTC(SysTime t, const char* fmt);
// strftime(fmt) of t in the local time zone (through localtime_r).
std::string FormatLocal(SysTime t, const char* fmt);
// The local zone's offset east of UTC at t, in seconds.
int LocalOffsetSeconds(SysTime t);

// Parses RFC 3339 ("2006-01-02T15:04:05Z07:00", optional fraction of 1-9
// digits after the seconds, "Z" or "+hh:mm"/"-hh:mm"); the offset found is
// stored in *offset_seconds when given. Bad text gives kInvalid.
Result<SysTime> ParseRFC3339(std::string_view s, int* offset_seconds = nullptr);

// Unix time helpers (floor division for times before 1970).
int64_t UnixSeconds(SysTime t);
int64_t UnixMillis(SysTime t);
int64_t UnixNanos(SysTime t);
SysTime FromUnixSeconds(int64_t s);
SysTime FromUnixMillis(int64_t ms);
SysTime FromUnixNanos(int64_t ns);

}  // namespace base
