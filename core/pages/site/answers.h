// JSON error answers of a site's token and save routes.
//
// The error answer is one JSON object followed by a line feed, members in
// ascending byte order: "code" (when not empty), "error" and "msg" (both
// the message), "ok" false, "reason" (when not empty); "<", ">" and "&" are
// written as \u003c, \u003e and \u0026. WriteError takes the code from the
// status (StatusCodeWord); statuses without a word get no "code" member.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/http/response.h"

namespace fernwick::server {

// The code word of an error status ("" for 400, 500 and others).
std::string_view StatusCodeWord(int status);
// Writes the error answer with status, message, code and reason.
void WriteSaveError(http::ResponseWriter& w, int status, std::string_view message, std::string_view code,
                    std::string_view reason);
// Writes the error answer with the status's code word.
void WriteError(http::ResponseWriter& w, int status, std::string_view message);

// The code of an error a hook answers to refuse an action with a sentence
// for the person (the error's message).
inline constexpr std::string_view kActionRefusal = "action_refusal";
base::Error ActionRefusal(std::string message);
// The answer of document actions and page commands: {"ok":true}, or
// {"ok":false,"message":...} with a message; no-store, no final line feed.
void WriteActionReply(http::ResponseWriter& w, int status, std::string_view message);

}  // namespace fernwick::server
