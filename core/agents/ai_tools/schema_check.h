// Checking an agent's JSON answer against an answer shape, with a small
// subset of JSON Schema (type, enum, const, anyOf, oneOf, the numeric,
// length and item bounds, required, properties, additionalProperties).
// The report names the first place that fails, beginning with its path
// ("the answer", a top-level key alone, then dots and [index]).
#pragma once

#include <string_view>

#include "lib/base/error.h"

namespace fernwick::aitools {

// Only the first JSON value of each text is read.
base::Status Validate(std::string_view shape, std::string_view answer);

}  // namespace fernwick::aitools
