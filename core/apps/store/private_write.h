// How this package writes its whole files: atomically, mode 0600, in a
// folder made 0700 when missing, the file synced before the rename and the
// folder after it, so that a crash never brings back what a write replaced
// (a revoked power, a removed app).
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"
#include "lib/base/file_util.h"

namespace fernwick::pageapps {

// Replaces path with data. A failure at any step leaves the old file.
// opts is for tests (fault injection); mode, sync and the folder are fixed.
base::Status WritePrivate(const std::string& path, std::string_view data, base::WriteOptions opts = {});

// Removes what writes of path left when the process ended mid-write; call
// when opening, before any write of path.
void SweepLeftovers(const std::string& path);

}  // namespace fernwick::pageapps
