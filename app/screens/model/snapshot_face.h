// The snapshot as QML values, made anew for each snapshot but sharing with
// the last one every list element that did not change: a record equal to
// the one at its place before keeps its JavaScript object, and a list with
// no change keeps its array. Only what changed is written and converted,
// and the engine collects little. Screens treat these values as read-only.
#pragma once

#include <QJSValue>

#include <array>

#include "app/model/host_snapshot.h"

class QJSEngine;

namespace fernwick::app::screens {

class SnapshotFace {
 public:
  explicit SnapshotFace(QJSEngine& engine) : engine_(engine) {}

  // now as one object under the snapshot's JSON names.
  QJSValue make(const model::HostSnapshot& now);

 private:
  template <class T>
  QJSValue list(size_t slot, const std::vector<T>& now, const std::vector<T>& was);

  QJSEngine& engine_;
  model::HostSnapshot last_;
  bool made_ = false;
  std::array<QJSValue, 12> arrays_;  // the last arrays, by list
};

}  // namespace fernwick::app::screens
