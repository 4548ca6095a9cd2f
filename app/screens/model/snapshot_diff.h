// What changed from one snapshot to the next: for each list of records
// either "as before" or the places whose record differs from the one at
// that place before (every place when the snapshot before is not known).
// Plain C++, so that the record comparisons compile once, without the
// toolkit. Nothing is copied: the two snapshots are compared where they
// are (the app model keeps the one before beside the present one).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/model/host_snapshot.h"

namespace fernwick::app::screens {

struct SnapshotChange {
  struct List {
    std::string_view key;         // "documents", "folders", ...
    bool same = false;            // the whole list is as before
    size_t size = 0;              // its length now
    std::vector<size_t> changed;  // the places whose record is new, in order
  };
  std::vector<List> lists;  // in the order of SnapshotDiff::listKeys
};

namespace SnapshotDiff {

// now against before (null: not known, every record new).
SnapshotChange changes(const model::HostSnapshot& now, const model::HostSnapshot* before);
// The keys of the lists, as the snapshot's JSON names them.
std::span<const std::string_view> listKeys();
// The place of key among listKeys; none when it names no list.
std::optional<size_t> listOf(std::string_view key);
// The JSON of the record at place i of list (a place of listKeys) in s;
// null when there is none.
json::Value element(const model::HostSnapshot& s, size_t list, size_t i);

}  // namespace SnapshotDiff
}  // namespace fernwick::app::screens
