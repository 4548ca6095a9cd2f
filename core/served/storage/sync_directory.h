// The sync of a folder, and the hook callers give in its place.
#pragma once

#include <functional>
#include <string>

#include "lib/base/error.h"

namespace fernwick::served {

// fsync of a folder: the sync's error wins over the close's.
base::Status SyncDirectory(const std::string& dir);

// Syncs a folder to stable storage (opened read-only, synced, closed).
using SyncDirectoryFn = std::function<base::Status(const std::string& dir)>;

}  // namespace fernwick::served
