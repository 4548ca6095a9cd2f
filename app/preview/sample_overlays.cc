// The sample situations a preview can lay over a persona: a refused sync
// key, offline changes, an update ready, a stopped core, and the sample team
// folder turned view-only or missing.
#include <algorithm>
#include <utility>

#include "app/preview/sample_checks.h"
#include "app/sample/sample_data.h"

namespace fernwick::app::preview {

namespace Sample = sample::SampleData;
using model::Folder;
using model::HostSnapshot;
using model::PreviewOverlay;
using model::WaitingItem;

namespace {

constexpr std::string_view kKeyRefusedID = "w-key-refused";
constexpr std::string_view kMissingTeamID = "w-missing-design-team";

const Folder* TeamFolder(const HostSnapshot& s) {
  for (const Folder& f : s.folders) {
    if (f.id == Sample::overlayTeamID) return &f;
  }
  return nullptr;
}

Folder* TeamFolder(HostSnapshot& s) { return const_cast<Folder*>(TeamFolder(std::as_const(s))); }

bool HasKind(const HostSnapshot& s, WaitingItem::Kind kind) {
  return std::any_of(s.waiting.begin(), s.waiting.end(), [&](const WaitingItem& w) { return w.kind == kind; });
}

template <class Pred>
void RemoveWaiting(HostSnapshot& s, Pred pred) {
  s.waiting.erase(std::remove_if(s.waiting.begin(), s.waiting.end(), pred), s.waiting.end());
}

}  // namespace

bool OverlayCanToggle(PreviewOverlay overlay, const HostSnapshot& s) {
  switch (overlay) {
    case PreviewOverlay::keyRefused:
    case PreviewOverlay::offline:
      return s.sync.connected;
    case PreviewOverlay::updateReady:
    case PreviewOverlay::hostStopped:
      return true;
    case PreviewOverlay::teamViewer:
    case PreviewOverlay::teamFolderMissing: {
      const Folder* team = TeamFolder(s);
      return team && team->onThisMac;
    }
  }
  return false;
}

bool OverlayIsOn(PreviewOverlay overlay, const HostSnapshot& s) {
  const Folder* team = TeamFolder(s);
  switch (overlay) {
    case PreviewOverlay::keyRefused:
      return HasKind(s, WaitingItem::Kind::syncKeyRefused);
    case PreviewOverlay::offline:
      return s.sync.offlineChanges >= 1;
    case PreviewOverlay::updateReady:
      return s.update.ready.has_value();
    case PreviewOverlay::hostStopped:
      return s.hostStopped;
    case PreviewOverlay::teamViewer:
      return team && team->becameViewer;
    case PreviewOverlay::teamFolderMissing:
      return team && team->missingOnDisk;
  }
  return false;
}

void OverlayToggle(PreviewOverlay overlay, HostSnapshot& s) {
  const bool was = OverlayIsOn(overlay, s);
  switch (overlay) {
    case PreviewOverlay::keyRefused:
      RemoveWaiting(s, [](const WaitingItem& w) { return w.kind == WaitingItem::Kind::syncKeyRefused; });
      if (!was) {
        s.waiting.push_back({.id = std::string(kKeyRefusedID),
                             .kind = WaitingItem::Kind::syncKeyRefused,
                             .title = "Your sync key no longer works. Syncing stopped."});
      }
      return;
    case PreviewOverlay::offline:
      s.sync.offlineChanges = was ? 0 : Sample::offlineChanges;
      return;
    case PreviewOverlay::updateReady:
      s.update.ready = was ? std::nullopt : std::optional<std::string>("2.1.0");
      s.update.finishing = false;
      return;
    case PreviewOverlay::hostStopped:
      s.hostStopped = !was;
      return;
    case PreviewOverlay::teamViewer: {
      Folder* team = TeamFolder(s);
      if (!team) return;
      team->becameViewer = !was;
      team->synced = was && s.sync.connected && team->served ? !team->missingOnDisk : false;
      return;
    }
    case PreviewOverlay::teamFolderMissing: {
      Folder* team = TeamFolder(s);
      if (!team) return;
      team->missingOnDisk = !was;
      team->synced = was && s.sync.connected && team->served ? !team->becameViewer : false;
      const std::string title = team->path + " isn't there any more";
      RemoveWaiting(s, [](const WaitingItem& w) { return w.id == kMissingTeamID; });
      if (!was) {
        s.waiting.push_back({.id = std::string(kMissingTeamID),
                             .kind = WaitingItem::Kind::folderMissing,
                             .title = title,
                             .subjectID = std::string(Sample::overlayTeamID)});
      }
      return;
    }
  }
}

}  // namespace fernwick::app::preview
