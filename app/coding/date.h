// Dates in the shell interface's documents: read from RFC 3339 text, written
// in UTC with three fraction digits, or as many as the instant has.
//
// Reading tries two forms in turn, and never trims or alters the text:
// first with a fraction of a second (a point and 1 to 9 digits), then
// without one ("2025-03-01T09:30:05Z"); both end in "Z" or a signed
// hours:minutes offset ("+02:00"). Anything else fails as data corrupted
// with the description "not an RFC 3339 date". A value that is no JSON
// string fails as an ordinary type mismatch. Every fraction digit is kept
// (the clock counts nanoseconds).
//
// Writing: "2025-03-01T09:30:05.250Z", in UTC; a whole second is written
// ".000". An instant finer than the millisecond (the core writes up to nine
// digits) keeps every digit it has, written as six or nine, so that a
// document read and written again names the same instants.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/base/time_format.h"
#include "lib/json/value.h"

namespace fernwick::app::coding {

// The description of a text that is no RFC 3339 date.
inline constexpr std::string_view kNotADate = "not an RFC 3339 date";

// The instant that text names in the form with a fraction of a second.
std::optional<base::SysTime> ParseDateWithFraction(std::string_view text);
// The instant that text names in the form without a fraction.
std::optional<base::SysTime> ParseDateWithoutFraction(std::string_view text);

// The date that v holds, by the two forms above in that order.
base::Result<base::SysTime> DecodeDate(const json::Value& v, const Path& at);

// t as written: UTC, three fraction digits (six or nine when finer), "Z".
std::string WriteDate(base::SysTime t);

}  // namespace fernwick::app::coding
