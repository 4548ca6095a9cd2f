// The JSON forms of a declaration's parts. Reading matches member names
// without regard to ASCII letter case (an exact match wins), ignores unknown
// members and takes the last of repeated ones; a fraction where a whole
// number is due fails the whole value. A window is the string "none" (any
// other string fails with "pageapps: unknown window %q"), an object, or
// null (no wish).
//
// Writing (a service app keeps its service in its record): "name" and "ops"
// of a service, "label" of an op and "type" of an argument are always
// there; every other member is left out when empty, false or zero, and
// "min" and "max" when not given; ops and arguments sorted by name. A
// window with `none` is "none", any other the object without its zero sizes
// and without an absent "resizable".
#pragma once

#include <string>

#include "core/apps/declaration/declaration.h"
#include "lib/base/error.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"

namespace fernwick::pageapps {

base::Status FromJson(const json::Value& v, WindowSpec* w, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, ArgSchema* a, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, OpSpec* op, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, ServiceSpec* s, const json::DecodeOptions& o);
// "window", "can" and "provides"; `ignored` is left as it was.
base::Status FromJson(const json::Value& v, Declaration* d, const json::DecodeOptions& o);

json::Value ToJson(const WindowSpec& w);
json::Value ToJson(const ArgSchema& a);
json::Value ToJson(const OpSpec& op);
json::Value ToJson(const ServiceSpec& s);

// The service written as compact JSON, "<", ">", "&", U+2028 and U+2029
// escaped inside strings.
std::string CompactJson(const ServiceSpec& s);

}  // namespace fernwick::pageapps
