// The snapshot as QML values, made anew for each snapshot but sharing with
// the last one every list element that did not change: a record equal to
// the one at its place before keeps its JavaScript object, and a list with
// no change keeps its array. Only what changed is converted, and the engine
// collects little. Screens treat these values as read-only.
#pragma once

#include <QJSValue>

#include <map>
#include <memory>
#include <string_view>

class QJSEngine;

namespace fernwick::app::model {
struct HostSnapshot;
}

namespace fernwick::app::screens {

class SnapshotDiff;

class SnapshotFace {
 public:
  explicit SnapshotFace(QJSEngine& engine);
  ~SnapshotFace();

  // now as one object under the snapshot's JSON names.
  QJSValue make(const model::HostSnapshot& now);

 private:
  QJSEngine& engine_;
  std::unique_ptr<SnapshotDiff> diff_;
  std::map<std::string_view, QJSValue> arrays_;  // the last array of each list
};

}  // namespace fernwick::app::screens
