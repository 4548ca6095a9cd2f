// Version names and the times they state.
//
// A version is named by the moment it was stored, in the zone it was stored
// in, with a sequence number for versions that share a millisecond:
//   2025-03-04-10-11-12-345+0100.html       (sequence 0)
//   2025-03-04-10-11-12-345+0100-01.html    (sequence 1; 100 and on unpadded)
// A keyframe stamp is a version name without ".html"; keyframes are named
// "<stamp>.key.html.zst" and delta files "<version name>.from-<stamp>.zst".
// History order: earlier instant first, then smaller sequence, then smaller
// name byte by byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::versions {

using SysTime = std::chrono::system_clock::time_point;

// An instant with the zone offset it is shown in.
struct ZonedTime {
  SysTime instant;
  int offset_seconds = 0;  // east of UTC
};

// The fixed error texts of the store, told apart by their codes.
inline constexpr std::string_view kInvalidVersionName = "invalid version name";
inline constexpr std::string_view kCodeInvalidName = "versions_invalid_name";

// The stamp of a time: "%04d-%02d-%02d-%02d-%02d-%02d-%03d" and the offset
// as "+hhmm"/"-hhmm" (zero is "+0000"); milliseconds truncated.
std::string FormatStamp(const ZonedTime& t);
// The version name of a time and sequence number.
std::string EntryName(const ZonedTime& t, int64_t seq);

// A parsed version name.
struct ParsedName {
  ZonedTime time;
  int64_t seq = 0;
};
// Parses a version name; "invalid version name" when it is not one.
base::Result<ParsedName> ParseEntryName(std::string_view name);

// The parts of a delta file name "<version>.from-<stamp>.zst".
struct DeltaName {
  std::string version;   // the version name
  std::string keyframe;  // the keyframe file name "<stamp>.key.html.zst"
};
// The parts of a delta file name, or nullopt when the name has another form.
std::optional<DeltaName> ParseDeltaName(std::string_view name);
// True when the name has the keyframe form "<stamp>.key.html.zst".
bool IsKeyframeName(std::string_view name);
// The keyframe stamp of a version name (the name without ".html").
std::string StampOf(std::string_view version_name);
// "<stamp>.key.html.zst".
std::string KeyframeName(std::string_view stamp);
// "<version name>.from-<stamp>.zst".
std::string DeltaFileName(std::string_view version_name, std::string_view stamp);

// True when (a_time, a_seq, a_name) comes before (b_time, ...) in history order.
bool OrderBefore(SysTime a_time, int64_t a_seq, std::string_view a_name, SysTime b_time, int64_t b_seq,
                 std::string_view b_name);

// RFC 3339 with the fraction of the second (trailing zeros dropped) and the
// zone offset, "Z" for UTC: the JSON form of a version's time.
std::string FormatEntryTime(const ZonedTime& t);

// Days since 1970-01-01 of a proleptic Gregorian date; months and days out of
// range roll over as calendar arithmetic does.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d);
// The calendar date of a day count since 1970-01-01.
void CivilFromDays(int64_t days, int64_t* y, unsigned* m, unsigned* d);

}  // namespace fernwick::versions
