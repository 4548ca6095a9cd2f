// The check of a service call's arguments against its op's schemas, run
// before every call of a service op. The texts are the ones the caller
// passes on as the call's failure:
//   "arguments must be an object", "unknown argument %q",
//   "argument %q is required", and "argument %q " followed by one of
//   "must be a string", "is too long", "is not one of the allowed values",
//   "must be a number", "must be a whole number", "is below the minimum",
//   "is above the maximum", "must be true or false", "must be an array",
//   "has too many items", "must be an object", "has an unknown type".
#pragma once

#include <string_view>

#include "core/apps/declaration/declaration.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

// Nothing when the argument bytes (empty or "null" meaning no arguments)
// fit the op's schemas, else the first failure met.
base::Status ValidateOpArgs(const OpSpec& op, std::string_view args);

}  // namespace fernwick::pageapps
