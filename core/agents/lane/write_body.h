// The body of a lane write: one JSON object whose keys match without regard
// to letter case ("html", "data", "patch", "operationId"); other keys are
// ignored and nothing after the first value is read. data and patch are kept
// as the bytes that were sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::agentlane {

struct WriteBody {
  std::optional<std::string> html;   // absent or null: none
  std::optional<std::string> data;   // raw JSON; absent or null: none
  std::optional<std::string> patch;  // raw JSON; absent or null: none
  std::string operation_id;
};

// Decodes text; fails on anything that is not one JSON object of that shape.
base::Result<WriteBody> DecodeWriteBody(std::string_view text);

// The SHA-256, in lower-case hex, of each part as its length in decimal, ":" and the part.
std::string Fingerprint(std::initializer_list<std::string_view> parts);

}  // namespace fernwick::agentlane
