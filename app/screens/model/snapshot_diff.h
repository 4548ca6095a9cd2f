// What changed from one snapshot to the next, in its JSON form: everything
// but the lists of records written whole, and for each list either "as
// before" or, element by element, nothing for a record equal to the one at
// its place before and the JSON of every other. The first snapshot is all
// new. Plain C++, so that the record comparisons compile once, without the
// toolkit.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/model/host_snapshot.h"
#include "lib/json/value.h"

namespace fernwick::app::screens {

struct SnapshotChange {
  struct List {
    std::string_view key;  // "documents", "folders", ...
    bool same = false;     // the whole list is as before
    std::vector<std::optional<json::Value>> elements;  // nothing: as before at that place
  };
  json::Value rest;  // the other keys, the lists written empty
  std::vector<List> lists;
};

class SnapshotDiff {
 public:
  SnapshotDiff();
  ~SnapshotDiff();
  SnapshotChange next(const model::HostSnapshot& now);

 private:
  std::unique_ptr<model::HostSnapshot> last_;
};

}  // namespace fernwick::app::screens
