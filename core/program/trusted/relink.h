// Relinking a trusted folder that moved: the person picks the folder's new
// place, a preview names the warnings to acknowledge, and the relink points
// the trusted record (and the served folder and team entry of the same id)
// at the new place.
//
// A relink takes no application lock: each settings operation takes the
// settings lock by itself, and a failure puts the records back one by one,
// the team entry included.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/shell/planner/plan.h"
#include "core/system/config/team_folders.h"
#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::flows {

// What relinking folder id to path would bring, or why it cannot be done.
std::pair<shellapi::Preview, std::optional<shellapi::Refusal>> FolderRelinkPreview(hoststate::App& a,
                                                                                   const std::string& id,
                                                                                   const std::string& path);
// The "folder.relink" effect.
std::optional<shellapi::Refusal> RelinkFolder(hoststate::App& a, const appcore::Effect& e);
// The canonical form of a new place for folder id, or the refusal.
std::pair<std::string, std::optional<shellapi::Refusal>> RelinkCanonical(hoststate::App& a, const std::string& path,
                                                                         const std::string& id);
// The identity a new place must carry: the served folder's, else the
// trusted record's.
std::string RelinkPin(hoststate::App& a, const std::string& id, const std::string& identity);
// The warnings of relinking onto folder, "different-folder" first.
std::vector<shellapi::Warning> RelinkWarnings(hoststate::App& a, const std::string& folder,
                                              const std::string& identity);
// Whether the first sync download of folder id runs.
bool SyncDownloadRunning(hoststate::App& a, const std::string& id);
// Moves the team entry of old_path to folder; the refusal when it cannot be
// written.
std::optional<shellapi::Refusal> CarryTeamFolder(hoststate::App& a, const std::string& old_path,
                                                 const std::string& folder, const std::string& id,
                                                 const std::string& identity);
// The team entry that path lies in, if any.
std::optional<config::TeamFolder> TeamFolderFor(hoststate::App& a, const std::string& path);

}  // namespace fernwick::flows
