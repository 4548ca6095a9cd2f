// Answers of a served folder in the manner of an Express server: the
// X-Powered-By header, weak entity tags made from the body, 304 for fresh
// conditional reads, and JSON written as a page script's serialiser writes
// it (members in the order given, "<", ">" and "&" as they are, U+2028 and
// U+2029 raw, no trailing line feed).
//
// Tags: an entity tag is W/"<length hex>-<first 27 characters of the
// body's SHA-1 in padded base64>"; the empty body's is
// W/"0-2jmj7l5rSw0yVb/vlWAYkK/YBwk". A file's tag is W/"<size hex>-<mtime
// in ms, hex>". Every function writes at most one answer and keeps no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/json/value.h"

namespace fernwick::servedfront {

using SysTime = std::chrono::system_clock::time_point;

inline constexpr std::string_view kPoweredBy = "Express";
inline constexpr std::string_view kEmptyBodyTag = "W/\"0-2jmj7l5rSw0yVb/vlWAYkK/YBwk\"";
inline constexpr std::string_view kInternalError = "Internal server error";

// Sets X-Powered-By to "Express".
void PoweredBy(http::ResponseWriter& w);
// Text answer: Content-Type "text/html; charset=utf-8" unless one is set.
void SendText(http::ResponseWriter& w, const http::Request& r, int status, std::string_view text);
// Byte answer: Content-Type "application/octet-stream" unless one is set.
void SendBytes(http::ResponseWriter& w, const http::Request& r, int status, std::string_view bytes);
// JSON answer of bytes already encoded (JsonStringify): Content-Type
// "application/json; charset=utf-8" unless one is set.
void SendJSON(http::ResponseWriter& w, const http::Request& r, int status, std::string_view json);
// The entity answer: Content-Length, the body's weak tag unless an ETag is
// set, 304 without type, length or body when the request is fresh; no body
// for HEAD, 204 and 304.
void SendEntity(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body);
// SendEntity whose body is written with WriteKept(body, *owner) when owner
// is given (bytes that owner keeps as they are), else with Write.
void SendEntityOf(http::ResponseWriter& w, const http::Request& r, int status, std::string_view body,
                  const std::shared_ptr<const void>* owner);
// SendBytes of bytes that owner keeps as they are (not copied to be held back).
void SendKeptBytes(http::ResponseWriter& w, const http::Request& r, int status, std::string_view bytes,
                   std::shared_ptr<const void> owner);

// The weak entity tag of a body.
std::string WeakEntityETag(std::string_view body);
// The weak tag of a file of size bytes modified at mtime.
std::string WeakStatETag(int64_t size, SysTime mtime);

// The comma-separated tokens of a header value (see the rule in answers.cc).
std::vector<std::string> TokenList(std::string_view value);
// An HTTP date in any of its three forms; none for empty or other text.
std::optional<SysTime> ParseHTTPDate(std::string_view text);
// Whether a GET or HEAD answered with status (2xx or 304) is fresh.
bool RequestFresh(const http::Request& r, const http::Header& answer, int status);
// Whether the request's If-None-Match / If-Modified-Since hold for the answer.
bool Fresh(const http::Request& r, const http::Header& answer);
// Whether If-Match or If-Unmodified-Since fail for the answer.
bool PreconditionFailed(const http::Request& r, const http::Header& answer);
// Whether If-Range (absent, a tag or a date) still names the answer's entity.
bool RangeFresh(const http::Request& r, const http::Header& answer);

// One member of an ordered JSON object.
struct KV {
  std::string key;
  json::Value value;
};
// A JSON object written with its members in list order, duplicates as given.
using OrderedObject = std::vector<KV>;

// A value as JSON text (see the file comment); fails only for numbers JSON
// cannot hold.
base::Result<std::string> JsonStringify(const json::Value& v);
// An ordered object as JSON text.
base::Result<std::string> JsonStringify(const OrderedObject& o);

}  // namespace fernwick::servedfront
