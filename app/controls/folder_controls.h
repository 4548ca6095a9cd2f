// What the switches of a folder row and a folder page show (trusted,
// served, synced, shared), whether a nested folder offers to merge, whether a
// missing folder may be relinked, how turning trust off proceeds, and the
// question asked before the shared switch goes off.
//
// A switch follows the person's pending action: while one is queued or in
// flight for that switch it shows the position asked for, while whether it
// may be flipped is judged by the folder's own state. A folder without
// `can` has no limits from the core. Pure functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/hostwire/host_action.h"
#include "app/model/folder.h"
#include "app/model/host_snapshot.h"

namespace fernwick::app::controls {

// What a switch shows: its position, whether it may be flipped now, and why
// not (none when there is nothing to say).
struct FolderToggle {
  bool value = false;
  bool enabled = false;
  std::optional<std::string> note;
  bool operator==(const FolderToggle&) const = default;
};

// The question asked before a risky switch: heading, body and the label of
// the confirming button.
struct SharedOffQuestion {
  std::string title;
  std::string message;
  std::string confirm;
  bool operator==(const SharedOffQuestion&) const = default;
};

// Whether trust goes off at once or the person first confirms that sync
// stops too.
enum class StopTrustingDecision { immediate, confirmSync };

namespace FolderControls {
using Pending = std::optional<hostwire::HostAction>;

FolderToggle trusted(const model::Folder& folder);
// pending: the app model's pendingServed for the folder. The core's
// permission map plays no part.
FolderToggle served(const model::Folder& folder, const Pending& pending);
// pending: pendingSynced for the folder; hostCan: can("folder.setSynced").
FolderToggle synced(const model::Folder& folder, const Pending& pending, bool hostCan);
// For a folder's or an installed app's shared record; none without one.
// pending: pendingShared or pendingAppShared; hostCan: the model's can of
// "folder.setShared" or "app.setShared".
std::optional<FolderToggle> shared(const std::optional<model::FolderShared>& record, const Pending& pending,
                                   bool hostCan);
// hostCan: can("folder.merge").
bool showsMerge(const model::Folder& folder, bool hostCan);
// The snapshot's entry for "folder.relink"; true when there is none.
bool canRelink(const model::HostSnapshot& snapshot);
StopTrustingDecision stopTrustingDecision(const model::Folder& folder);
// The question before the shared switch goes to on: none when turning on.
std::optional<SharedOffQuestion> questionBeforeShared(bool on, std::string_view folderPath,
                                                      std::string_view service);
SharedOffQuestion sharedOffQuestion(std::string_view folderPath, std::string_view service);
}  // namespace FolderControls

}  // namespace fernwick::app::controls
