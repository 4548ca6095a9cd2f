// Installing at start an update downloaded before the last quit: the core
// hands it to the finishing supervisor before it binds its port, and ends;
// the files named on its command line wait in open-after-update.json
// ({"at": RFC 3339 local, "files": [...]}, 0600) for the new version, which
// opens them when it starts within two minutes.
#pragma once

#include <string>
#include <vector>

#include "core/program/app_state/app.h"

namespace fernwick::host {

// open-after-update.json of a configuration folder.
std::string OpenAfterUpdatePath(const std::string& config_dir);
// Installs a waiting update when this core updates itself (never under the
// desktop app, which waits for its core); true when the process must end
// now (the supervisor then starts the new version).
bool InstallWaitingUpdate(hoststate::App& a, const std::vector<std::string>& paths);
// The same over install_path.
bool InstallWaiting(hoststate::App& a, const std::string& install_path, const std::vector<std::string>& paths);
// The paths an install at start left to open (read once: the file goes);
// none when it is older than 120 s or does not decode.
std::vector<std::string> TakeOpenAfterUpdate(hoststate::App& a);

}  // namespace fernwick::host
