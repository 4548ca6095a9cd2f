// Envelope: one message of the page helper bus, about one document file.
//
// Written as a JSON object with keys in this order: "v", "type", "id",
// "from" (only when not empty), "file", "helper", "document", "text" (each
// only when not empty) and "payload" (only when present, compact JSON
// carried unchanged). Types are "wire/request", "wire/describe",
// "wire/cancel", "wire/ack", "wire/status", "wire/done" and "wire/error";
// the last two end a request (terminal).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::wire {

inline constexpr std::string_view kTypeRequest = "wire/request";
inline constexpr std::string_view kTypeDescribe = "wire/describe";
inline constexpr std::string_view kTypeCancel = "wire/cancel";
inline constexpr std::string_view kTypeAck = "wire/ack";
inline constexpr std::string_view kTypeStatus = "wire/status";
inline constexpr std::string_view kTypeDone = "wire/done";
inline constexpr std::string_view kTypeError = "wire/error";

struct Envelope {
  int64_t v = 1;
  std::string type;
  std::string id;
  std::string from;  // "page" or "process"
  std::string file;  // the document's path; set by the host
  std::string helper;
  std::string document;
  std::string text;
  std::optional<std::string> payload;  // compact JSON text
};

// True for "wire/done" and "wire/error".
bool IsTerminal(const Envelope& e);

// The envelope as compact JSON (no HTML escaping, invalid UTF-8 as U+FFFD);
// empty when the payload is not valid JSON.
std::string Encode(const Envelope& e);

// Reads an envelope from JSON text. Unknown keys are ignored; "payload" is
// kept compacted. Fails ("wire: ...") on text that is not a JSON object or
// keys of the wrong kind.
base::Result<Envelope> Decode(std::string_view text);

// JSON text written compactly; empty when it is not valid JSON.
std::string CompactJSON(std::string_view text);

}  // namespace fernwick::wire
