// Object member order as a page's script sees it.
//
// A script engine lists the own properties of a plain object with the keys
// that are array indices first, in ascending numeric order, then every other
// key in the order it was first added. An array index is "0", or 1 to 10
// ASCII digits without a leading zero whose value is below 4294967295.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "lib/json/value.h"

namespace json {

// True when key is an array index as defined above ("4294967294" is,
// "4294967295", "01", "-1", "1.0" and "" are not).
bool IsArrayIndex(std::string_view key);

// Positions into o.members() in script order. Sorts only the index keys; an
// object without index keys gives 0..n-1.
std::vector<size_t> ScriptKeyOrder(const Object& o);

// Positions into o.members() in ascending byte order of the keys.
std::vector<size_t> SortedKeyOrder(const Object& o);

}  // namespace json
