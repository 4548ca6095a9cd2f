// The members of the core's snapshot document that these records cover:
// the host, the documents, the folders, sync, preferences, the move from
// Corvanta Local, the file types and the offline-copies store. The snapshot's
// other members (its revision, programs, requests, waiting items, ...) are
// not named here and are ignored when read.
//
// host, documents, folders, sync and preferences are required; move,
// fileTypes and offline are optional. One member that fails, at any depth,
// fails the whole document. Written in the snapshot's key order: move always
// (null when absent), fileTypes and offline only when present.
#pragma once

#include <optional>
#include <vector>

#include "app/coding/path.h"
#include "app/records/document.h"
#include "app/records/folder.h"
#include "app/records/host_state.h"
#include "app/records/move.h"
#include "app/records/offline.h"
#include "app/records/preferences.h"
#include "app/records/sync.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct SnapshotRecords {
  WireHostState host;
  std::vector<WireDocument> documents;
  std::vector<WireFolder> folders;
  WireSyncState sync;
  WirePreferences preferences;
  std::optional<WireMove> move;
  std::optional<WireFileTypes> fileTypes;
  std::optional<WireOfflineState> offline;

  bool operator==(const SnapshotRecords&) const = default;
  static base::Result<SnapshotRecords> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
