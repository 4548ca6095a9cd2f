#include "app/controls/folder_details.h"

#include <variant>

#include "app/controls/action_types.h"
#include "app/strings/folder_page.h"
#include "app/strings/texts.h"

namespace fernwick::app::controls::FolderDetails {
namespace {

namespace FP = strings::FolderPage;

// The synced folder's state line and dot: paused beats changes waiting,
// which beat the last sync.
std::pair<std::string, Dot> SyncState(const model::HostSnapshot& s, const model::Folder& f) {
  if (s.sync.paused) return {std::string(FP::pausedAll), Dot::muted};
  if (s.sync.offlineChanges >= 1) return {FP::offline(s.sync.offlineChanges), Dot::muted};
  return {f.lastSync, Dot::green};
}

}  // namespace

Details of(const model::HostSnapshot& s, const model::Folder& f, const FolderControls::Pending& pendingSynced,
           const FolderControls::Pending& pendingShared) {
  Details d;
  d.problem = f.missingOnDisk ? Problem::missing : f.becameViewer ? Problem::viewer : Problem::none;
  d.findIt = f.missingOnDisk && (s.isSample || FolderControls::canRelink(s));

  const bool hostSyncs = s.hostCan(HostActionType::setSynced);
  d.syncToggle = FolderControls::synced(f, pendingSynced, hostSyncs);
  if (f.served) {
    if (!f.origin.canSync()) {
      d.sync = SyncForm::connect;
    } else {
      d.sync = SyncForm::toggle;
      d.history = f.synced;
      if (d.syncToggle.note) d.rowSyncSub = *d.syncToggle.note;
      else if (f.synced) d.rowSyncSub = SyncState(s, f).first;
      else d.rowSyncSub = std::string(FP::syncSub);
      d.pageSyncSub = d.syncToggle.note.value_or(std::string(FP::syncSub));
      const auto* team = std::get_if<model::FolderOrigin::Team>(&f.origin.value);
      if (f.synced) {
        const auto* account = std::get_if<model::FolderOrigin::Account>(&f.origin.value);
        d.statusTitle = account ? FP::accountTitle(account->username) : team->name;
        std::tie(d.statusLine, d.statusDot) = SyncState(s, f);
      } else if (team && !f.missingOnDisk && !f.becameViewer && hostSyncs) {
        d.wasTeam = FP::wasTeam(team->name);
      }
    }
  }

  d.shared = FolderControls::shared(f.shared, pendingShared, s.isSample || s.hostCan(HostActionType::setShared));

  const bool hostMerges = s.hostCan(HostActionType::merge);
  for (const model::Folder& c : s.children(f.id))
    d.children.push_back({c.id, c.name, FP::pathLine(c.path, c.documentCount), FolderControls::showsMerge(c, hostMerges)});

  d.trusted = FolderControls::trusted(f);
  d.removeAsksSync = f.synced;
  return d;
}

}  // namespace fernwick::app::controls::FolderDetails
