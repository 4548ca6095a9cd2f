// The runtime map read back from a page: which hosted address each local
// runtime address replaced.
//
// The map is one JSON object; only its "entries" list is used, and of that
// only the members that are objects. Each entry should hold "original" (the
// address the page wrote) and "local" (the local address put in its place);
// entries lacking them, or holding other kinds, are passed over by users.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "lib/json/value.h"

namespace fernwick::wispruntime {

struct Descriptor {
  std::vector<json::Object> entries;  // the object members of "entries", in order
};

// The descriptor in bytes: nothing unless bytes are exactly one JSON object
// (white space around it allowed); a missing or non-list "entries" gives none.
std::optional<Descriptor> ParseDescriptor(std::string_view bytes);

}  // namespace fernwick::wispruntime
