// JSON number text: the grammar check and conversion to double used by the
// reader and by Number::FromText.
//
// Grammar (RFC 8259): -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
#pragma once

#include <string_view>

namespace json {

// Scans the longest number at p (p < end). Returns the end of the number
// text, or nullptr when the text at p is not a number; *bad (when not null)
// is set to the offending byte's position on failure, *is_integer to whether
// the text has neither fraction nor exponent.
const char* ScanNumber(const char* p, const char* end, const char** bad, bool* is_integer);

// The double nearest to valid number text; infinite beyond the double range,
// a signed zero below it.
double NumberTextToDouble(std::string_view text);

}  // namespace json
