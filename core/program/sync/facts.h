// The sync part of the shell's facts, from sync.json, the held conflicts and
// the history: the account, the key's state, the account folders without a
// session here, the synced folders' state ("off", "paused" or "up-to-date",
// with today's uploads and downloads), and the events (the key event, then
// each session's held conflicts).
#pragma once

#include "core/program/app_state/app.h"
#include "core/shell/planner/facts.h"

namespace fernwick::hostsync {

// Fills f.sync, appends the account folders to f.folders and the sync
// events to f.events, and marks the listed folders that sync. Call after
// the other folders and events are gathered.
void GatherSyncFacts(hoststate::App& a, appcore::Facts& f);

}  // namespace fernwick::hostsync
