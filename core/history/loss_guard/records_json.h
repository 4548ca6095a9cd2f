// The guard's records as JSON values, with the keys and field order they
// have in the guard state file and in client events: Destruction
// ("destroyedLeaves" ... "paths"), TypedValue ("path", "digest", "preview",
// "at", "prev" left out when empty) and PreviewRow ("key", "now", "yours").
#pragma once

#include <vector>

#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/preview.h"
#include "core/history/loss_guard/typed.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::dataguard {

// The record as a JSON object ("paths" always a list).
json::Value DestructionJSON(const Destruction& d);
// One remembered value as a JSON object.
json::Value TypedValueJSON(const TypedValue& t);
// A list of remembered values as a JSON array.
json::Value TypedListJSON(const std::vector<TypedValue>& list);
// Reads a remembered value; fails ("dataguard: ...") on a missing or
// mistyped field ("prev" may be missing).
base::Result<TypedValue> TypedValueFromJSON(const json::Value& v);
// Reads a list of remembered values.
base::Result<std::vector<TypedValue>> TypedListFromJSON(const json::Value& v);
// One preview row as a JSON object.
json::Value PreviewRowJSON(const PreviewRow& r);

}  // namespace fernwick::dataguard
