// "fernwick sync": connect, disconnect, pause and resume sync, show its state
// and set up an account or team folder from a terminal. Every sub-command
// but status goes to the running core as one "sync-" line; status reads
// sync.json itself. The sync key never stands in the command: it is read
// from standard input (without echo on a terminal).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/system/platform/single_instance.h"
#include "lib/base/error.h"

namespace fernwick::client {

// Handles args when args[0] is "sync": the exit code.
std::optional<int> SyncDispatch(const std::vector<std::string>& args);
// The sub-command of args (after "sync") with the core behind si; in_fd is
// standard input.
int RunSync(platform::SingleInstance& si, const std::string& config_dir, const std::vector<std::string>& args,
            int in_fd);
// One line of in_fd without its surrounding white space; "Sync key: " and
// no echo on a terminal.
base::Result<std::string> ReadSyncKey(int in_fd);
// "fernwick sync status" from the sync.json of config_dir.
int SyncStatus(const std::string& config_dir);

}  // namespace fernwick::client
