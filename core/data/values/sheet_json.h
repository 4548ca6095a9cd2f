// JSON helpers of the sheet codec: quoting client values inside messages and
// carrying the grid package's JSON over into page data values.
//
// JsJSON writes compact JSON without HTML escaping ("<", ">" and "&" stay
// literal). JsonValue reads grid JSON back with the strict reader, keeping
// key order. SpreadJSON merges an object's keys into a target object: a key
// already there keeps its place and takes the new value, a new key goes
// last, "__proto__" is never copied.
#pragma once

#include <string>

#include "core/data/values/value.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::dataapi {

// The value's compact JSON, or its script text when it cannot be written.
std::string JsJSON(const Value& v);
// The grid JSON as a page data value.
base::Result<Value> JsonValue(const json::Value& v);
// The page data value as grid JSON.
base::Result<json::Value> ToGridJson(const Value& v);
// Merges the object v into *target; fails "sheet codec: <type> is not an
// object" for any other value.
base::Status SpreadJSON(Object* target, const json::Value& v);

}  // namespace fernwick::dataapi
