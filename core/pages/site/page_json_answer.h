// The JSON answers of the data-loss and recovery-copy routes: one line with
// a final line feed, "<", ">" and "&" written as \u003c, \u003e and \u0026,
// Content-Type "application/json" and Cache-Control "no-store". Refusals
// are {"error": a sentence}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/http/reader.h"
#include "lib/http/response.h"
#include "lib/json/value.h"

namespace fernwick::server {

// Writes value with status.
void WritePageJSON(http::ResponseWriter& w, int status, const json::Value& value);
// Writes {"error": message} with status.
void WritePageJSONError(http::ResponseWriter& w, int status, std::string_view message);
// Reads at most limit bytes of a body (what follows is left unread).
base::Result<std::string> ReadAtMost(http::Reader& body, size_t limit);

}  // namespace fernwick::server
