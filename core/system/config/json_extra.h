// Keeping the keys of a JSON object that a record does not know, so a file
// written by a newer version survives being rewritten by this one.
#pragma once

#include <initializer_list>
#include <string_view>

#include "lib/json/value.h"

namespace fernwick::config {

// The members of v (an object; anything else gives none) whose keys match
// none of `known`, ignoring ASCII case as the decoder does.
json::Object UnknownMembers(const json::Value& v, std::initializer_list<std::string_view> known);

// Appends the members of extra to o, except keys o already has.
void AppendExtra(json::Object& o, const json::Object& extra);

}  // namespace fernwick::config
