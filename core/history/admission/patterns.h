// Regular-expression helpers shared by the page admission files.
//
// Every pattern of this package is ASCII and is matched byte by byte
// (Latin-1 mode), so pages that are not valid UTF-8 are read as they are and
// case-insensitive groups fold only ASCII letters. \s is ASCII white space,
// \d an ASCII digit and \b an ASCII word boundary.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace fernwick::pageadmission {

// Options for every pattern of the package (byte semantics, no logging).
RE2::Options PatternOptions();

// The decimal digits as a signed 64-bit number; nothing on overflow, on an
// empty text or on any byte other than a digit.
std::optional<int64_t> ParseDecimal(std::string_view digits);

// True for tab, line feed, form feed, carriage return, space and vertical tab.
bool IsAsciiSpace(char c);

}  // namespace fernwick::pageadmission
