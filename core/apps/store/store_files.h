// The top level of the installed-apps files: "installed-v2.json" ("apps",
// under the versioned header) and the version-1 "installed.json" ("version"
// and "apps" of older records, whose "origin" "mine" meant the person's
// own). The power grants store reads both to learn the apps it migrates for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/apps/store/record.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

inline constexpr int64_t kStoreVersion = 2;

struct StoreFile {
  std::vector<Record> apps;
};

struct V1Record {
  std::string id, name, document_path, document_id, launcher_path, bundle_id, cdhash;
  Stamp installed_at;
  std::string origin;
  std::string bookmark;  // bytes
};

struct V1StoreFile {
  int64_t version = 0;
  std::vector<V1Record> apps;
};

base::Status FromJson(const json::Value& v, StoreFile* f, const json::DecodeOptions& o);
json::Value ToJson(const StoreFile& f);
base::Status FromJson(const json::Value& v, V1Record* r, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, V1StoreFile* f, const json::DecodeOptions& o);

// The version-1 file at path: nullopt when it does not exist; the read
// error; "pageapps: <path>: <cause>" when it is no JSON of that form;
// "pageapps: <path> has version <n>, want 1" for another version.
base::Result<std::optional<V1StoreFile>> ReadV1Store(const std::string& path);

}  // namespace fernwick::pageapps
