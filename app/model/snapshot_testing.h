// Values of the app model for tests, built field by field: a HostSnapshot,
// like the other large records, is made, copied and ended in its own .cc
// alone, so it takes no designated initialisers.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <string>

#include "app/model/app_activity.h"
#include "app/model/folder.h"
#include "app/model/host_snapshot.h"

namespace fernwick::app::model::testing {

// A folder of this id, name and display path, with nothing else in it.
inline Folder FolderOf(std::string id, std::string name = "", std::string path = "") {
  Folder f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.path = std::move(path);
  return f;
}

// A snapshot of revision rev, with nothing else in it.
inline HostSnapshot SnapshotAtRev(int64_t rev) {
  HostSnapshot s;
  s.rev = rev;
  return s;
}

// A snapshot holding these folders and nothing else.
inline HostSnapshot SnapshotOfFolders(std::vector<Folder> folders) {
  HostSnapshot s;
  s.folders = std::move(folders);
  return s;
}

// A snapshot holding these waiting items (and the core's counts when given).
inline HostSnapshot SnapshotOfWaiting(std::vector<WaitingItem> waiting,
                                      std::optional<WaitCounts> counts = std::nullopt) {
  HostSnapshot s;
  s.waiting = std::move(waiting);
  s.hostCounts = std::move(counts);
  return s;
}

// An activity entry of this kind at this time, with nothing else in it.
inline AppActivity ActivityOf(std::string at, std::string kind) {
  AppActivity a;
  a.at = std::move(at);
  a.kind = std::move(kind);
  return a;
}

}  // namespace fernwick::app::model::testing
