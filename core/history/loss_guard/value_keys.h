// The two steps every walk of a data island takes: the keys of a value and
// the value at one key, with lists read as scripts read them (positions as
// keys "0".."n-1").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/data/values/value.h"

namespace fernwick::dataguard {

// The keys of an Object in script order, "0".."n-1" for a list, else none.
std::vector<std::string> ObjectKeyList(const dataapi::Value& v);
// The member or element at key; MissingValue() when there is none.
const dataapi::Value& ObjectLookup(const dataapi::Value& v, std::string_view key);

}  // namespace fernwick::dataguard
