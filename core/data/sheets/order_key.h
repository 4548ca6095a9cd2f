// Fractional order keys: the data-pos texts of rows and columns.
//
// A key is one or more digits of "0-9A-Za-z" (base 62, in byte order) whose
// last digit is not "0"; keys compare as byte strings, which is the order of
// their values read as base-62 fractions. Between any two keys a further key
// can always be made, so rows are placed without renumbering others.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::gridcodec {

// True when text has the shape of an order key.
bool IsOrderKey(std::string_view text);

// A key strictly between a and b; after a alone, before b alone, "V" with
// neither. Fails when a bound is not a key or a is not below b.
base::Result<std::string> KeyBetween(std::optional<std::string_view> a, std::optional<std::string_view> b);

}  // namespace fernwick::gridcodec
