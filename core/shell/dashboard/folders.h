// The dashboard's folder routes under "/api/app/folders/<id>/": a served or
// trusted folder's listing, opening one of its HTML documents, uploads into
// it, and a synced folder's history. Every file is reached through a handle
// confined to the folder. Uploaded files are read into anonymous files
// first and appear under their names whole, only after every name of the
// form was accepted. A serving served folder's documents also show their
// versions here (served_versions.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/shell/dashboard/folder_record.h"
#include "core/shell/dashboard/served_versions.h"
#include "lib/base/error.h"
#include "lib/http/handler.h"

namespace fernwick::dashboard {

inline constexpr int64_t kMaxUploadBody = 64 << 20;
inline constexpr int64_t kUploadMemory = 16 << 20;
// Files one upload may carry (each may hold a descriptor until the end).
inline constexpr size_t kMaxUploadFiles = 1000;

struct FolderHooks {
  // The serving served folder or the trusted folder of id, when its path
  // is a folder that still matches its recorded identity.
  std::function<std::optional<FolderRecord>(const std::string& id)> find;
  // The address of a trusted folder's document on its own site (recording
  // the open), or nothing.
  std::function<std::optional<std::string>(const std::string& path)> trusted_address;
  // Records an uploaded document's first sight as downloaded; null: nothing.
  std::function<base::Status(const std::string& path)> note_uploaded;
  // One page of a synced folder's history as JSON, or nothing.
  std::function<std::optional<std::string>(const std::string& id, const std::string& before)> history;
  std::function<void(std::string_view line)> log;
  // The versions of a serving served folder's documents.
  ServedVersionHooks versions;
};

http::Handler FolderRoutes(FolderHooks hooks);

}  // namespace fernwick::dashboard
