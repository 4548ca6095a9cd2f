// The sync history of the synced folders as the core keeps and shows it:
// the person's settled conflicts, and the pages of the history routes
// (GET /shell/v1/folders/<id>/history and /api/app/folders/<id>/history,
// 50 entries a page).
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "core/served/service_link/sync_report.h"

namespace fernwick::hostsync {

// The events of one sync report, each folder's appended in event order
// (actions the history does not show are passed over; failures logged).
void KeepSyncHistory(hoststate::App& a, const std::vector<servicelink::SyncEvent>& events);
// One "settled" entry for the choice the person made on the file at path.
void KeepSettled(hoststate::App& a, const std::string& folder_id, const std::string& path, const std::string& choice);
// The page before cursor of a folder that has a sync session, as JSON
// ({"entries":[...],"next":id|null}); none for any other folder.
std::optional<std::string> FolderHistory(hoststate::App& a, const std::string& folder_id, const std::string& cursor);

}  // namespace fernwick::hostsync
