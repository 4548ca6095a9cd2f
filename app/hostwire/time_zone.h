// A time zone handed to the snapshot adapter as its calendar: the offset
// from UTC at any instant, read from the system's zone files (TZif, RFC
// 8536) or from a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"), and the
// Gregorian calendar day an instant falls on there.
//
// A zone file gives its transitions; after the last one its footer rule
// holds (else the last transition's offset). Rules understand standard and
// daylight names (letters or <...>), offsets [+-]hh[:mm[:ss]], and change
// dates of the forms Mm.w.d, Jn and n with an optional /time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/base/time_format.h"

namespace fernwick::app::hostwire {

class TimeZone {
 public:
  // UTC, with no daylight time.
  static TimeZone UTC();
  // A zone from the bytes of a TZif file; an error starting "hostwire: ".
  static base::Result<TimeZone> FromTZif(std::string_view bytes);
  // A zone from a POSIX TZ rule; an error starting "hostwire: ".
  static base::Result<TimeZone> FromRule(std::string_view rule);
  // The zone of a name as TZ gives it: an absolute path to a zone file, or a
  // name under /usr/share/zoneinfo ("Europe/Berlin"; no ".." parts), else a
  // POSIX rule. A leading ":" is dropped.
  static base::Result<TimeZone> Named(std::string_view name);
  // The zone of TZ when it is set and readable, else /etc/localtime, else UTC.
  static TimeZone Local();

  // Seconds east of UTC at t.
  int64_t OffsetAt(base::SysTime t) const;
  // The day t falls on in this zone, counted from 1970-01-01 (negative before).
  int64_t DayOf(base::SysTime t) const;
  // Seconds since the zone's midnight of t's day (0 to 86399).
  int64_t SecondOfDay(base::SysTime t) const;

  struct Rule;  // a parsed POSIX TZ rule

 private:
  struct Transition {
    int64_t at;      // UTC seconds
    int64_t offset;  // seconds east of UTC from then on
  };
  int64_t OffsetAtSeconds(int64_t utc) const;

  int64_t before_ = 0;  // offset before the first transition
  std::vector<Transition> transitions_;
  std::shared_ptr<const Rule> rule_;  // after the last transition, when given
};

}  // namespace fernwick::app::hostwire
