// The Sync pane's rules over the snapshot: whether the hosted service has
// refused the sync key, the account status line, and for the account and
// team folders their display order, their conflicts waiting for the
// person, their status dot and their sync word. Pure functions of their
// arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/controls/settings_controls.h"
#include "app/model/folder.h"
#include "app/model/host_snapshot.h"

namespace fernwick::app::controls::SyncControls {

// Whether a waiting item of kind syncKeyRefused is listed, seen or not.
bool keyRefused(const model::HostSnapshot& snapshot);
// The account's status line: "Syncing paused" while paused, else the files
// still syncing with the last finished time, else up to date (a count of 0
// or less).
std::string status(const model::SyncState& sync);

// The account and team folders, those on this computer first, each part in
// the snapshot's order; local folders never.
std::vector<model::Folder> orderedFolders(const model::HostSnapshot& snapshot);
// The conflict items waiting with folder's id as their subject.
int64_t conflicts(const model::Folder& folder, const model::HostSnapshot& snapshot);
// muted off this computer or while the account is paused; amber for
// conflicts (the state, or items while up to date); blue while syncing;
// green when up to date; muted for any other state.
StatusDotKind dot(const model::Folder& folder, const model::HostSnapshot& snapshot);
// The sync word of a folder on this computer: "paused" while the account
// is paused, "downloading <done> of <total>" during a first download with
// a total, "syncing", "needs you", "paused", "up to date", and "not
// syncing" for any other state.
std::string stateWord(const model::Folder& folder, const model::HostSnapshot& snapshot);

}  // namespace fernwick::app::controls::SyncControls
