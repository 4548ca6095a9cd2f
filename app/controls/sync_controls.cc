#include "app/controls/sync_controls.h"

#include <algorithm>

#include "app/strings/strings.h"
#include "app/strings/sync.h"

namespace fernwick::app::controls::SyncControls {

namespace State = model::FolderSyncState;
using model::WaitingItem;

bool keyRefused(const model::HostSnapshot& snapshot) {
  return std::any_of(snapshot.waiting.begin(), snapshot.waiting.end(),
                     [](const WaitingItem& w) { return w.kind == WaitingItem::Kind::syncKeyRefused; });
}

std::string status(const model::SyncState& sync) {
  if (sync.paused) return std::string(strings::Panel::syncPaused);
  if (sync.syncingFiles > 0) return strings::Sync::syncingFiles(sync.syncingFiles, sync.lastFinished);
  return strings::Sync::upToDate(sync.lastFinished);
}

std::vector<model::Folder> orderedFolders(const model::HostSnapshot& snapshot) {
  std::vector<model::Folder> out = snapshot.accountFolders();
  std::stable_partition(out.begin(), out.end(), [](const model::Folder& f) { return f.onThisMac; });
  return out;
}

int64_t conflicts(const model::Folder& folder, const model::HostSnapshot& snapshot) {
  return std::count_if(snapshot.waiting.begin(), snapshot.waiting.end(), [&](const WaitingItem& w) {
    return w.kind == WaitingItem::Kind::conflict && w.subjectID && *w.subjectID == folder.id;
  });
}

StatusDotKind dot(const model::Folder& folder, const model::HostSnapshot& snapshot) {
  if (!folder.onThisMac || snapshot.sync.paused) return StatusDotKind::muted;
  const std::string& s = folder.syncState;
  if (s == State::conflicts) return StatusDotKind::amber;
  if (s == State::syncing) return StatusDotKind::blue;
  if (s == State::upToDate) return conflicts(folder, snapshot) >= 1 ? StatusDotKind::amber : StatusDotKind::green;
  return StatusDotKind::muted;
}

std::string stateWord(const model::Folder& folder, const model::HostSnapshot& snapshot) {
  namespace S = strings::Sync;
  const std::string& s = folder.syncState;
  if (snapshot.sync.paused) return std::string(S::statePaused);
  if (s == State::syncing) {
    if (folder.download && folder.download->total > 0)
      return S::downloading(folder.download->done, folder.download->total);
    return std::string(S::syncingWord);
  }
  if (s == State::conflicts) return std::string(S::stateConflicts);
  if (s == State::paused) return std::string(S::statePaused);
  if (s == State::upToDate) return std::string(S::stateUpToDate);
  return std::string(S::stateOff);
}

}  // namespace fernwick::app::controls::SyncControls
