// Server-sent event frames streamed to pages: the helper bus's messages and
// the cursor that opens or resumes a stream.
//
// A data frame is "id: N\n" "data: " compact JSON "\n\n", with no "event:"
// line; the JSON writes "<", ">" and "&" as themselves and bytes that are
// not UTF-8 as U+FFFD. A cursor frame is "event: cursor\nid: N\ndata:
// {"seq":N}\n\n", with ',"resync":true' inside the object when asked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json/value.h"

namespace http {
class Request;
class ResponseWriter;
}  // namespace http

namespace fernwick::sse {

// The data frame for value; empty when the value cannot be written as JSON.
std::string Frame(int64_t seq, const json::Value& value);
// The data frame for JSON text that is already compact and valid.
std::string FrameJSON(int64_t seq, std::string_view compact_json);

// The cursor frame.
std::string CursorFrame(int64_t seq, bool resync);

// The position a reconnecting client last saw: the "Last-Event-ID" header
// when not empty, else the query key "lastEventId"; white space trimmed; 0
// when empty, not a decimal integer or negative.
int64_t ParseLastEventID(const http::Request& r);

// Writes one frame to an open stream and pushes it out, with a write
// deadline of now + 2 s; false when the deadline cannot be set, the write
// or the flush fails (the caller then ends its stream).
bool Write(http::ResponseWriter& w, std::string_view frame);

}  // namespace fernwick::sse
