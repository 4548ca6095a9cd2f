// The lane's answers: JSON bodies (one value and a line feed, < > & escaped)
// and the fixed refusals with their codes, statuses and sentences.
#pragma once

#include <string>
#include <string_view>

#include "core/agents/lane/lane.h"
#include "core/agents/lane/replay.h"
#include "lib/json/value.h"

namespace fernwick::agentlane {

inline constexpr std::string_view kReadWording = "Fernwick could not read that document. Check the document and try again.";
inline constexpr std::string_view kWriteWording = "Fernwick could not write that document. Check the file and try again.";
inline constexpr std::string_view kBadID = "This address did not issue that document id. Use a document id from this address.";
inline constexpr std::string_view kBadHTMLBody =
    "Send a JSON body with html. Include operationId in the body or send a Save-ID header.";
inline constexpr std::string_view kBadDataBody =
    "Send a JSON body with data or patch, never both. Include operationId in the body or send a Save-ID header.";

// The host's entity tag as the ETag header writes it: in double quotes,
// which a tag that came quoted already keeps as they are. The body's
// "etag" keeps the host's own text; both go back as If-Match.
std::string HeaderTag(std::string_view tag);

// An answer of status carrying v.
Answer JSONAnswer(int status, const json::Value& v);
// A refusal: {"error":{"code","message"}}.
Answer Refusal(int status, std::string_view code, std::string_view message);

Answer Forbidden();
Answer Unauthorized(std::string_view token_file);
Answer NoRoute();
Answer MethodNotAllowed();
Answer PreconditionRequired();
Answer InvalidMatch();
Answer DocumentTooLarge();
Answer OperationReused();

// The refusal of a read-side failure.
Answer ReadRefusal(const Error& e);
// The refusal of a failed save or restore.
Answer WriteRefusal(const Error& e);
// The refusal of a failed data read or write (falls back to read or write wording).
Answer DataRefusal(const Error& e, bool write);

}  // namespace fernwick::agentlane
