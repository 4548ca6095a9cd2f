// The answer forms of the dashboard's interface: JSON with <, > and & in
// strings written as Unicode escapes and one closing newline; error answers
// {"error": <reason phrase or text>, "reason": <code>}; refusal answers
// {"refusal": {"code", ["counts"], ["documents"], ["field"], "text"}}.
#pragma once

#include <string>
#include <string_view>

#include "core/shell/shell_api/wire.h"
#include "lib/http/response.h"
#include "lib/json/value.h"

namespace fernwick::dashboard {

// Writes a JSON value with its object keys in byte order.
void WriteJSON(http::ResponseWriter& w, int status, const json::Value& v);
// Writes JSON text as it is (a snapshot, whose keys keep their own order).
void WriteJSONText(http::ResponseWriter& w, int status, std::string_view text);
// {"error": error, "reason": reason}; an empty error is the status's phrase.
void WriteError(http::ResponseWriter& w, int status, std::string_view reason, std::string_view error = "");
void WriteMissing(http::ResponseWriter& w);      // 404 "missing"
void WriteUnsupported(http::ResponseWriter& w);  // 405 "unsupported"
// The refusal object: code, text, and field, counts and documents when set.
json::Value RefusalValue(const shellapi::Refusal& r, bool field_always = false);
void WriteRefusal(http::ResponseWriter& w, int status, const shellapi::Refusal& r, bool field_always = false);

}  // namespace fernwick::dashboard
