// Snapshots for tests, built field by field: a HostSnapshot is made, copied
// and ended in host_snapshot.cc alone, so it takes no designated initialisers.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/model/host_snapshot.h"

namespace fernwick::app::model::testing {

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

}  // namespace fernwick::app::model::testing
