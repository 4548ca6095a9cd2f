// The strict JSON reader of data and rules.
//
// Reads exactly one JSON value (RFC 8259) into a Value; only white space may
// follow it ("unexpected trailing content" otherwise). Objects are built with
// Object::Define, so a repeated key keeps its first place and takes the last
// value, and "__proto__" is kept like any other key. Numbers become doubles
// (a number too large becomes an infinity of its sign). The top value is at
// depth 0; a value deeper than 512 fails with "rules nested deeper than 512
// levels".
#pragma once

#include <string_view>

#include "core/data/values/value.h"
#include "lib/base/error.h"

namespace fernwick::dataapi {

// The deepest level of a value that the reader accepts.
inline constexpr int kMaxValueDepth = 512;

// Reads text as one JSON value; the error is the reader's own.
base::Result<Value> DecodeValue(std::string_view text);

// Reads JSON text as data or rules; a failure is a RulesParseError
// "Invalid strict JSON: " + the reader's error.
base::Result<Value> ParseStrict(std::string_view text);

}  // namespace fernwick::dataapi
