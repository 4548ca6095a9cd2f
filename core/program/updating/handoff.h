// update-handoff.json in the configuration folder: what the open tabs of
// this core need to go on saving in the next version. Written just before
// the core quits into an update (writes closed and drained), it lists the
// live sites with their documents, tokens and read grants, and the kept
// page tokens of served folders; the next start reads it once and, when it
// is under a minute old, for its own version and port, rebuilds each site
// under the same name and re-registers every document that is still the
// same file. Each record that no longer fits is skipped with a log line.
//
//   {"schema":1,"transaction":hex32,"created":RFC3339 local,
//    "targetVersion":"X.Y.Z","port":P,"sites":[{"key","slug","anchor",
//    "trusted","files":[{"path","via","token","identity"?}],
//    "grantedRoots"?,"grantIdentities"?}] or null,"folders"?:[...]}
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "lib/base/error.h"

namespace fernwick::host {

// The hand-off file of a configuration folder.
std::string HandoffPath(const std::string& config_dir);
// Writes the hand-off for target_version at path (0600).
base::Status WriteUpdateHandoff(hoststate::App& a, const std::string& path, const std::string& target_version);
// Restores what the file at path holds; the number of documents and pages
// restored. A missing file gives 0. The file is removed unless an update is
// being judged (the verdict removes it then, or a rollback rewrites it).
base::Result<int> RestoreUpdateHandoff(hoststate::App& a, const std::string& path);
// Deletes the file; a failure other than a missing file is logged.
void RemoveUpdateHandoff(hoststate::App& a, const std::string& path);

}  // namespace fernwick::host
