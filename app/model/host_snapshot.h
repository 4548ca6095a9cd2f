// The whole state the desktop app shows at one moment: one HostSnapshot,
// from the recent documents to the offer to move folders over, with the
// lookups the screens make while drawing (each a scan of a list from the
// front; the snapshot holds no index).
//
// JSON form: 28 keys, one per field but isSample, which is never written and
// reads as false. documents through host, and moveFolders, are required;
// every other key may be missing or null and then takes its default
// (hostCounts, newApp and notice absent, moveBlockers both false,
// recoveredChanges 0, empty lists, offline unavailable with zero counts,
// programsRetiredNotice false); a present value of the wrong JSON type
// fails. hostCounts, newApp and notice are left out when absent; every
// other key, empty lists included, is always written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/coding/path.h"
#include "app/model/app_activity.h"
#include "app/model/folder.h"
#include "app/model/folder_move.h"
#include "app/model/grants.h"
#include "app/model/host_state.h"
#include "app/model/installed_app.h"
#include "app/model/preferences.h"
#include "app/model/program_request.h"
#include "app/model/recent_document.h"
#include "app/model/screen_enums.h"
#include "app/model/waiting_item.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

struct HostSnapshot {
  // Made, copied, moved and ended in host_snapshot.cc alone, not in every unit that keeps one.
  HostSnapshot() noexcept;
  HostSnapshot(const HostSnapshot&);
  HostSnapshot(HostSnapshot&&) noexcept;
  HostSnapshot& operator=(const HostSnapshot&);
  HostSnapshot& operator=(HostSnapshot&&) noexcept;
  ~HostSnapshot();

  std::vector<RecentDocument> documents;
  std::vector<Folder> folders;
  std::vector<Program> programs;
  std::vector<ProgramRequest> requests;
  std::vector<WaitingItem> waiting;
  SyncState sync;
  UpdateState update;
  PreferenceState preferences;
  bool localMoveOffer = false;
  bool hostStopped = false;
  int64_t rev = 0;
  std::string epoch;
  HostInfo host;
  std::optional<WaitCounts> hostCounts;
  std::vector<MoveFolderInfo> moveFolders;
  MoveBlockers moveBlockers;
  bool isSample = false;  // served by the in-process sample host; never coded
  int64_t recoveredChanges = 0;
  std::vector<ReadAccess> readAccess;
  std::vector<std::string> deniedDocuments;
  std::vector<InstalledApp> installedApps;
  std::vector<RunningItem> runningNow;
  std::vector<PageGrant> pageGrants;
  std::vector<ServiceGrant> serviceGrants;
  std::optional<NewAppRun> newApp;
  std::optional<std::string> notice;
  OfflineState offline;
  bool programsRetiredNotice = false;
  std::vector<LinkedFile> linkedFiles;

  // How many things wait for the person: hostCounts' total when present,
  // else the number of waiting items.
  int64_t totalCount() const;
  // How many wait in pane: hostCounts' entry for the pane's raw value when
  // there is one (0 included), else the waiting items filed under the pane.
  int64_t count(SettingsPane in) const;
  // The folders whose parentID is id, in list order.
  std::vector<Folder> children(std::string_view of) const;
  // The folders of local origin, in list order.
  std::vector<Folder> localFolders() const;
  // The folders of an account or a team, in list order.
  std::vector<Folder> accountFolders() const;
  bool syncConnected() const { return sync.connected; }
  // sync's syncingFiles while connected, without offline changes and not
  // paused; else 0.
  int64_t filesStillUploading() const;
  // The first program, or folder, whose id is id.
  std::optional<Program> program(std::string_view id) const;
  std::optional<Folder> folder(std::string_view id) const;
  // Whether the core allows an action of this type now: its entry in
  // host.can, true when the map has none.
  bool hostCan(std::string_view type) const;

  bool operator==(const HostSnapshot&) const;
  static base::Result<HostSnapshot> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
  // ToJSON without the members of those keys (as ToJSON names them), in
  // the same order: what a screen makes again of each snapshot while it
  // keeps the long lists itself.
  json::Value ToJSONWithout(std::span<const std::string_view> keys) const;
};

}  // namespace fernwick::app::model
