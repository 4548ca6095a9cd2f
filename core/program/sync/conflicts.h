// Held sync conflicts in the running core: each session's conflicts.json
// (written by the live-room service only) read into "Needs you" events, a
// notice for each new one, the dashboard's list with links to both sides,
// and the stored copy of the other side for the served folder.
//
// The session's conflicts.json lies beneath service/sync-meta/ of the
// configuration folder: in v2/<session id>/, or, for a session moved in from
// Corvanta Local, in the folder its legacyMetaDir names relative to
// sync-meta (where the move copied its bookkeeping). It is read beneath
// sync-meta only: a name that leads out of it reads nothing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/served/service_link/sync_report.h"
#include "core/shell/planner/facts.h"
#include "core/sync/held/held.h"
#include "core/system/config/sync_record.h"
#include "lib/json/value.h"

namespace fernwick::hostsync {

struct HeldEntry {
  config::SyncSession session;
  syncheld::Held record;
};

// The live-room service's sync-meta folder.
std::string SyncMetaDir(hoststate::App& a);
// The folder of a session's conflicts.json, relative to the sync-meta folder.
std::string ConflictsMetaRel(const config::SyncSession& session);
// At start: loads sync.json (a failure is logged and ends it there) and
// reads the held conflicts.
void LoadSyncAtStart(hoststate::App& a);
// Reads every session's conflicts again and shows a notice for each conflict
// not held before. A session whose file does not read keeps its last list
// (logged once per run of failures).
void ReadHeldConflicts(hoststate::App& a);
// The held entries of all sessions, read afresh, in record order and each
// session's key order; sessions whose file does not read are passed over.
std::vector<HeldEntry> HeldEntries(hoststate::App& a);
// The stored copy of the other side of the file rel in folder root_id
// (relative to the folder), when one is held.
std::optional<std::string> HeldCopyFor(hoststate::App& a, const std::string& root_id, const std::string& rel);
// The body of GET /api/app/conflicts: the list of
//   {"id","folderID","folderName","path","kind","detectedAt","keep","mineURL","theirsURL"}
// (empty while sync is not connected).
json::Value DashboardConflicts(hoststate::App& a);
// Whether a sync report changes the held conflicts, so that they are read
// again: an event "conflict" or "resolved", or a session whose count of
// conflicts differs from the previous report's or from the events held for
// it, or a session with conflicts that left. REQUIRES: Of(a).mu held (held
// is its conflicts).
bool ConflictsChanged(const servicelink::SyncReport* previous,
                      const std::map<std::string, std::vector<appcore::EventFact>>& held,
                      const servicelink::SyncReport& next);
// The conflict events last read, sessions in record order. REQUIRES: Of(a).mu
// held and the record loaded.
std::vector<appcore::EventFact> ConflictEventsLocked(hoststate::App& a, const config::Sync& record);

}  // namespace fernwick::hostsync
