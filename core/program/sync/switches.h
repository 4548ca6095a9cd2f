// The person's two sync switches: pause all sync, and sync one folder or
// not (each kept in sync.json, then told to the live-room service through
// the wanted state), and which folders are roots of sync sessions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::hostsync {

// "sync.setPaused".
std::optional<shellapi::Refusal> SetSyncPaused(hoststate::App& a, bool paused);
// "folder.setSynced": every session of the folder on or off.
std::optional<shellapi::Refusal> SetFolderSynced(hoststate::App& a, const std::string& folder_id, bool on);
// Before a folder stops being trusted or served: its sync is switched off
// when a session of it is on; the refusal only when that failed.
std::optional<shellapi::Refusal> StopSyncingFolder(hoststate::App& a, const std::string& folder_id);
// The root folder id of every session, in record order; none when sync.json
// cannot be read.
std::vector<std::string> OwnSyncRoots(hoststate::App& a);

}  // namespace fernwick::hostsync
