// One answer of the person to an app's power question, as "grants-v2.json"
// keeps it: "appId", "power", "scope" (left out when empty), "answer"
// ("allow" or "never"), "typed" (left out when false), "root" (left out when
// absent), "code" (left out when empty) and "at" (UTC), in that order; a row
// carrying keys it does not know keeps them and is written with all its keys
// sorted. A root is "id", "kind" ("file" or "directory"), "path",
// "writable" and "bookmark" (standard padded base64, left out when empty).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/apps/store/stamp.h"
#include "core/shared/json_extras/record_extra.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"

namespace fernwick::pageapps {

inline constexpr std::string_view kAllow = "allow";
inline constexpr std::string_view kNever = "never";

// A granted folder or file.
struct Root {
  std::string id;
  std::string kind;
  std::string path;
  bool writable = false;
  std::string bookmark;  // bytes
  bool operator==(const Root&) const = default;
};

struct Grant {
  // Made, copied, moved, ended and compared in grant.cc alone.
  Grant();
  Grant(const Grant&);
  Grant(Grant&&) noexcept;
  Grant& operator=(const Grant&);
  Grant& operator=(Grant&&) noexcept;
  ~Grant();
  // A row of this app, power, scope and answer, the rest unset.
  static Grant Of(std::string app_id, std::string power, std::string scope, std::string answer);

  std::string app_id;
  std::string power;
  std::string scope;  // a root id for "files", "hourly" for the hourly AI question; "" the whole power
  std::string answer;
  bool typed = false;
  std::optional<Root> root;
  std::string code;
  Stamp at;
  jsonkeep::Extra extra;
  bool operator==(const Grant&) const;
};

// The name a power is filed under: "ai-hourly" is "ai", "files-keep" is
// "files", every other name stays.
std::string StoredPower(std::string_view power);

// True when the row's app id is an install id and its answer "allow" or
// "never".
bool Usable(const Grant& g);

// Whether storing `next` removes `old`: the same app and power, and either
// both allow with one scope (an allow never removes a never), or next is a
// never of old's scope, or a never without scope (which leaves an "ai" row
// of scope "hourly").
bool Supersedes(const Grant& next, const Grant& old);

// Every field as name:value inside braces, for error texts.
std::string Describe(const Grant& g);

base::Status FromJson(const json::Value& v, Root* r, const json::DecodeOptions& o);
json::Value ToJson(const Root& r);
base::Status FromJson(const json::Value& v, Grant* g, const json::DecodeOptions& o);
json::Value ToJson(const Grant& g);

}  // namespace fernwick::pageapps
