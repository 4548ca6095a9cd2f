// What changed from one snapshot to the next: for each list of records
// either "as before" or the places whose record differs from the one at
// that place before (every place of the first snapshot). Plain C++, so that
// the record comparisons compile once, without the toolkit.
//
// The lists of the last snapshot are kept for the next comparison, each
// brought up to date in place: a snapshot costs a comparison of its
// records and a copy of only those that changed.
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

class SnapshotDiff {
 public:
  SnapshotDiff();
  ~SnapshotDiff();
  SnapshotChange next(const model::HostSnapshot& now);
  // The keys of the lists, as the snapshot's JSON names them.
  static std::span<const std::string_view> listKeys();
  // The place of key among listKeys; none when it names no list.
  static std::optional<size_t> listOf(std::string_view key);
  // The JSON of the record at place i of list (a place of listKeys) in
  // the last snapshot given to next; null when there is none.
  json::Value element(size_t list, size_t i) const;

 private:
  bool first_ = true;
  model::HostSnapshot last_;
};

}  // namespace fernwick::app::screens
