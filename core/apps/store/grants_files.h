// The top level of the grants files: "grants-v2.json" ("grants", under the
// versioned header) and the version-1 "grants.json" ("version" and
// "grants" of older rows, which also carried "follow" and "tier").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/apps/store/grant.h"

namespace fernwick::pageapps {

inline constexpr int64_t kGrantsVersion = 2;

struct GrantsFile {
  std::vector<Grant> grants;
};

struct V1Grant {
  std::string app_id, power, scope, answer, code, follow, tier;
  bool typed = false;
  std::optional<Root> root;
  Stamp at;
};

struct V1GrantsFile {
  int64_t version = 0;
  std::vector<V1Grant> grants;
};

base::Status FromJson(const json::Value& v, GrantsFile* f, const json::DecodeOptions& o);
json::Value ToJson(const GrantsFile& f);
base::Status FromJson(const json::Value& v, V1Grant* g, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, V1GrantsFile* f, const json::DecodeOptions& o);

}  // namespace fernwick::pageapps
