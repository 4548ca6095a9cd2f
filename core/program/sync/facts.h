// The sync part of the shell's facts, from sync.json, the service's newest
// report, the first downloads running, the held conflicts and the history:
// the account and the key's state with today's sum of files waiting, the
// account folders without a session here, each synced folder's state
// ("off", "paused", "conflicts", "syncing", "up-to-date") with its counts
// and download progress, and the events (each folder's problems and held
// removals, the key event, then each session's held conflicts).
#pragma once

#include <optional>
#include <string_view>

#include "core/program/app_state/app.h"
#include "core/shell/planner/facts.h"

namespace fernwick::hostsync {

// Fills f.sync, appends the account folders to f.folders and the sync
// events to f.events, and marks the listed folders that sync. Call after
// the other folders and events are gathered. What it derives is kept, and
// copied while the sync state, the day and the history stay as they were.
void GatherSyncFacts(hoststate::App& a, appcore::Facts& f);
// An RFC 3339 time, fraction or not; none when absent or unreadable.
std::optional<appcore::Time> SyncTime(const std::optional<std::string>& text);

}  // namespace fernwick::hostsync
