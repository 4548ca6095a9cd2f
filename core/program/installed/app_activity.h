// What installed apps do, as their activity logs and the shells see it:
// one entry written (and the shells told), a code snapshot kept, clipboard
// reads and file operations counted into summaries, runs stopped by the
// person, and the runs listed as running now.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/apps/host/runs.h"
#include "core/apps/snapshots/snapshot.h"
#include "core/apps/store/activity.h"
#include "core/program/app_state/app.h"
#include "core/shell/planner/facts.h"

namespace fernwick::installed {

// Appends the entry to the app's log ("Could not write <id>'s activity log:
// <error>" on failure) and marks the shell state changed.
void LogApp(hoststate::App& a, const std::string& id, pageapps::Activity entry);
// The same for entries of one app, in one write (pageapps::LogAll).
void LogAppAll(hoststate::App& a, const std::string& id, std::vector<pageapps::Activity> entries);
// Saves the snapshot, keeping only the snapshots of the app's accepted and
// pending codes ("Could not save <id>'s code snapshot: <error>").
void SaveAppSnapshot(hoststate::App& a, const std::string& id, const pageapps::Snapshot& snap);

// One clipboard read of the app's window (see appshost::ActivityCounts).
void CountClipboardRead(hoststate::App& a, const std::string& id);
// One file operation of the app's window under a granted root.
void CountFiles(hoststate::App& a, const std::string& id, const std::string& root, std::string_view op);
// The end of the app's window session: what was counted and not written.
void FlushFileCounts(hoststate::App& a, const std::string& id);

// Stops the run of the app (effect "app.stop"): a run with its own stop,
// else the app call it belongs to cancelled; logs a "stop" entry with the
// run's kind as its power (a command "full-access", an AI ask "ai"). False
// for an unknown run, another app's, or one whose call already ended.
bool StopRun(hoststate::App& a, const std::string& id, const std::string& run);

// A run of an app as the shells list it: started in UTC, whole seconds.
appcore::RunningItem RunningItemOf(const appshost::Run& r);

}  // namespace fernwick::installed
