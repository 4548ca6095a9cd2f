// The strict reader of stored islands (a baseline's data, an event's
// recoverable data) back into ordered values.
//
// One JSON value is read as a stream of tokens: texts, true, false, null (as
// no value) and numbers (as doubles); "[" opens a list and "{" an ordered
// Object whose repeated keys keep their first place and take the later
// value. A closing bracket where a value is due fails with "unexpected
// delimiter }", a wrong closing bracket with "expected ']', got }", a key that
// is not a text with "expected object key, got 1". Text after the first
// complete value is not looked at. An empty text reads as no value.
#pragma once

#include <string_view>

#include "core/data/values/value.h"
#include "lib/base/error.h"

namespace fernwick::dataguard {

// Lists and Objects nested deeper than this fail the read.
inline constexpr int kMaxIslandDepth = 1000;

// Reads a stored island's JSON text; errors begin "dataguard: ".
base::Result<dataapi::Value> DecodeIsland(std::string_view text);

}  // namespace fernwick::dataguard
