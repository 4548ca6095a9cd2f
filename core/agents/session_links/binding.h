// One link between a document and a live session of an outside coding
// agent, and the rules a valid link keeps.
//
// JSON keys in field order: "id", "path", "kind", "session", "cwd", "name",
// "onNotify", "source", "mark" (each of these five left out when empty),
// "createdAt". Known keys are matched without regard to case; other keys
// are kept and written back, and a binding with kept keys is written with
// its keys sorted.
#pragma once

#include <string>
#include <string_view>

#include "core/shared/json_extras/record_extra.h"
#include "lib/base/error.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"

namespace fernwick::sessionbind {

// The code of every refusal of a binding ("invalid binding: ...").
inline constexpr std::string_view kInvalidBinding = "invalid_binding";

struct Binding {
  std::string id;          // 32 lower-case hex digits, drawn when empty
  std::string path;        // absolute, compared byte for byte
  std::string kind;        // "claude" or "agy"
  std::string session;     // 8-4-4-4-12 lower-case hex digits
  std::string cwd;
  std::string name;        // at most 80 characters
  std::string on_notify;   // "onNotify": two words and "{path}"
  std::string source;      // "cli", "agent-lane" or "picked"
  std::string mark;
  std::string created_at;  // "createdAt": RFC 3339 local time
  jsonkeep::Extra extra;
};

// Whether command is empty or two lower-case words followed by "{path}".
bool ValidOnNotify(std::string_view command);
// The first failed rule of a binding (path, kind, session, notify command).
base::Status Validate(const Binding& b);
// Whether path is absolute and holds no control byte.
bool ValidPath(std::string_view path);

base::Status FromJson(const json::Value& v, Binding* b, const json::DecodeOptions& o);
json::Value ToJson(const Binding& b);

}  // namespace fernwick::sessionbind
