// Times as the files of installed apps write them: RFC 3339 text with up to
// nine fractional digits (trailing zeros dropped) and the offset the time
// was written with, kept so that a time read is written back as it was. The
// unset time is written "0001-01-01T00:00:00Z" and read back as unset.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/base/time_format.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"

namespace fernwick::pageapps {

struct Stamp {
  base::SysTime at{};
  int offset = 0;    // seconds east of UTC
  bool set = false;  // false: the unset time (`at` and `offset` unused)

  // The time in UTC / at the local zone's offset.
  static Stamp UTC(base::SysTime t) { return {t, 0, true}; }
  static Stamp Local(base::SysTime t);
  bool operator==(const Stamp&) const = default;
};

// Earlier instants first; the unset time is before every set one.
bool Before(const Stamp& a, const Stamp& b);

std::string FormatStamp(const Stamp& s);
// An error (from base::ParseRFC3339) for text that is no RFC 3339 time.
base::Result<Stamp> ParseStamp(std::string_view text);

base::Status FromJson(const json::Value& v, Stamp* s, const json::DecodeOptions& o);
json::Value ToJson(const Stamp& s);

}  // namespace fernwick::pageapps
