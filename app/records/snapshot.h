// The documents of the core's shell interface, each read as one value or
// failing as a whole: the snapshot (WireSnapshot, the body of the snapshot
// request, the "snapshot" of an action's answer and of each "snapshot" line
// of the event stream), one line of the event stream (WireEvent) and a list
// of action types with their class (WireActionList, WireAction).
//
// WireSnapshot: 13 members required (v through preferences), 14 optional;
// move null reads as absent. Written in key order: the required members and
// move (null when absent) always, every other optional member only when
// present. Which snapshot the app takes (v, rev, epoch) is the stream
// client's business; these records only read. v is not checked here: a
// snapshot of v 2 reads.
//
// WireEvent: type required, the rest optional; read only (its writer exists
// so that it is a record of the coding, and has no equality).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "app/records/document.h"
#include "app/records/folder.h"
#include "app/records/grants.h"
#include "app/records/host_state.h"
#include "app/records/installed_app.h"
#include "app/records/move.h"
#include "app/records/offline.h"
#include "app/records/preferences.h"
#include "app/records/request.h"
#include "app/records/sync.h"
#include "app/records/update.h"
#include "app/records/waiting.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireSnapshot {
  // Made, copied, moved, ended and compared in snapshot.cc alone: inline,
  // the members' code took every unit that keeps a snapshot most of a
  // second.
  WireSnapshot() noexcept;
  WireSnapshot(const WireSnapshot&);
  WireSnapshot(WireSnapshot&&) noexcept;
  WireSnapshot& operator=(const WireSnapshot&);
  WireSnapshot& operator=(WireSnapshot&&) noexcept;
  ~WireSnapshot();

  int64_t v = 0;
  int64_t rev = 0;
  std::string epoch;  // 16 hexadecimal digits drawn at the core's start
  WireHostState host;
  std::vector<WireDocument> documents;
  std::vector<WireFolder> folders;
  std::vector<WireProgram> programs;
  std::vector<WireRequest> requests;
  std::vector<WireWaitingItem> waiting;
  WireCounts counts;
  WireSyncState sync;
  WireUpdateState update;
  WirePreferences preferences;
  std::optional<WireMove> move;
  std::optional<int64_t> recoveredChanges;
  std::optional<WireFileTypes> fileTypes;
  std::optional<std::vector<WireReadAccess>> readAccess;
  std::optional<std::vector<std::string>> deniedDocuments;
  std::optional<std::vector<WireInstalledApp>> installedApps;
  std::optional<std::vector<WireRunningItem>> runningNow;
  std::optional<std::vector<WirePageGrant>> pageGrants;
  std::optional<std::vector<WireServiceGrant>> serviceGrants;
  std::optional<WireNewAppRun> newApp;
  std::optional<std::string> notice;
  std::optional<WireOfflineState> offline;
  std::optional<bool> programsRetiredNotice;
  std::optional<std::vector<WireLinkedFile>> linkedFiles;

  bool operator==(const WireSnapshot&) const;
  static base::Result<WireSnapshot> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// One line of the event stream: "snapshot", "ping", "notice",
// "restartToUpdate", "openSettings", "openURL", "bye", or a type of a later
// core. A snapshot that fails fails its line.
struct WireEvent {
  std::string type;
  std::optional<int64_t> rev;
  std::optional<WireSnapshot> snapshot;
  std::optional<std::string> reason;    // "bye": why the stream ends
  std::optional<std::string> id;        // a notice's identity
  std::optional<std::string> kind;      // a notice's kind
  std::optional<std::string> folderID;  // the folder a notice concerns
  std::optional<std::string> name;      // the file, team or app a notice names
  std::optional<std::string> detail;    // a notice's text, a settings pane, an address

  static base::Result<WireEvent> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireAction {
  std::string type;  // "folder.serve", ...
  std::string actionClass;  // written "class"

  bool operator==(const WireAction&) const = default;
  static base::Result<WireAction> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireActionList {
  int64_t v = 0;
  std::vector<WireAction> actions;

  static base::Result<WireActionList> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
