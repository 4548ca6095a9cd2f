// What one folder shows beyond its row's main line: the expanded details of
// a folder row and the folder's own page. Which problem it has (gone from
// disk, or the person became a viewer) and whether it may be looked for; its
// sync row or the connect offer of a local folder, with the subtitle each
// form reads and, on the page, the status line of a synced folder or the
// "Was <team>" line of a former team folder; the switch that asks before new
// code runs; the folders inside it with their merge offers; the remove
// button and which question it raises. Switches follow the pending action of
// their slot (see FolderControls). A pure function of its arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/controls/folder_controls.h"
#include "app/model/folder.h"
#include "app/model/host_snapshot.h"

namespace fernwick::app::controls::FolderDetails {

enum class Problem { none, missing, viewer };
// The row's sync row: none for a folder not served, the connect offer for a
// local one, else the switch.
enum class SyncForm { none, connect, toggle };
// The dot beside a synced folder's status on its page.
enum class Dot { muted, green };

struct Child {
  std::string id, name, line;  // line: its path and HTML file count
  bool merge = false;          // offers to merge into the folder
  bool operator==(const Child&) const = default;
};

struct Details {
  Problem problem = Problem::none;
  bool findIt = false;  // the missing folder's "Find it…" shows
  SyncForm sync = SyncForm::none;
  FolderToggle syncToggle;
  std::string rowSyncSub;   // the row's sync subtitle
  std::string pageSyncSub;  // the page's sync subtitle (the status has its own row)
  bool history = false;     // a synced folder: its history is offered
  // The page's status of a synced folder: "@alice" or the team's name, its
  // line and dot.
  std::string statusTitle, statusLine;
  Dot statusDot = Dot::muted;
  // A former team folder that may sync again: "Was <team>", else empty.
  std::string wasTeam;
  std::optional<FolderToggle> shared;
  std::vector<Child> children;
  FolderToggle trusted;
  bool removeAsksSync = false;  // the remove question is the synced one
  bool operator==(const Details&) const = default;
};

// pendingSynced, pendingShared: the model's actions in the folder's
// "folder.synced." and "folder.shared." slots.
Details of(const model::HostSnapshot& snapshot, const model::Folder& folder, const FolderControls::Pending& pendingSynced,
           const FolderControls::Pending& pendingShared);

}  // namespace fernwick::app::controls::FolderDetails
