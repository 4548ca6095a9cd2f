// JSON answers: a status and one JSON value followed by a line feed.
#pragma once

#include "lib/http/response.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace http {

// Writes v as the answer with status. Content-Type becomes
// "application/json" unless the caller set one. Options default to Go's
// encoder (< > & escaped, one trailing line feed). Fails, before anything is
// sent, only when v cannot be written (NaN in Go style).
base::Status WriteJSON(ResponseWriter& w, int status, const json::Value& v);
base::Status WriteJSON(ResponseWriter& w, int status, const json::Value& v, const json::WriteOptions& opts);

}  // namespace http
