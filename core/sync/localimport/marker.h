// The sync-root marker in a synced folder: .corvanta/sync-root.json, whose
// rootId names the sync root the folder is bound to. A move rewrites it for
// the folder's new root or sets it aside as
// sync-root.json.from-corvanta-local.
#pragma once

#include <optional>
#include <string>

#include "lib/base/error.h"

namespace fernwick::localimport {

inline constexpr std::string_view kMarkerAsideSuffix = ".from-corvanta-local";

// The marker's path in folder.
std::string MarkerPath(const std::string& folder);
// The marker's rootId; none when it is missing or does not read.
std::optional<std::string> MarkerRootID(const std::string& folder);
// Sets the marker's rootId, keeping its other members.
base::Status RewriteMarker(const std::string& folder, const std::string& root_id);
// Renames the marker to its set-aside name beside it.
base::Status SetMarkerAside(const std::string& folder);

}  // namespace fernwick::localimport
