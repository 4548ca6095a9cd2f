// The snapshot as QML values, made anew for each snapshot but sharing with
// the last one every value that did not change. Each list of records is
// made into a JavaScript array only when a screen first reads it: a record
// equal to the one at its place before keeps its JavaScript object, a list
// with no change keeps its array, and a changed list's array is the last
// one copied with only its changed places written. Each other key whose
// value reads as before keeps its value. Only what changed and is read is
// converted, and the engine collects little. Screens treat these values as
// read-only, and read the lists of the present snapshot: a list first read
// from a snapshot value after a newer one was made is the newer one's.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/screens/model/object_maker.h"
#include "app/screens/model/snapshot_diff.h"
#include "lib/json/value.h"

class QJSEngine;

namespace fernwick::app::screens {

class SnapshotFace;

// What a snapshot value's lists are read through; the face's own.
class SnapshotLists : public QObject {
  Q_OBJECT
 public:
  explicit SnapshotLists(SnapshotFace& face) : face_(face) {}
  // The present array of the list of that key.
  Q_INVOKABLE QJSValue list(const QString& key);

 private:
  SnapshotFace& face_;
};

class SnapshotFace {
 public:
  explicit SnapshotFace(QJSEngine& engine);
  ~SnapshotFace();

  // now as one object under the snapshot's JSON names; before is the
  // snapshot of the last make as it was then (null: not known, and every
  // record counts as new). REQUIRES: now stays, unchanged, until the next
  // make, as the app model's present snapshot does: a list is read from
  // it when a screen first reads that list.
  QJSValue make(const model::HostSnapshot& now, const model::HostSnapshot* before);
  // What the last make found changed in each list, and how many makes
  // there were: a reader that saw the make before the last one may take
  // every place not named there as unchanged.
  const SnapshotChange& lastChange() const { return change_; }
  uint64_t makes() const { return makes_; }

 private:
  friend class SnapshotLists;
  // The present array of list (a place of SnapshotDiff::listKeys),
  // brought up to date.
  QJSValue list(size_t list);

  struct Kept {
    json::Value json;
    QJSValue made;
  };
  struct List {
    QJSValue array;            // as last read; undefined before
    std::vector<char> dirty;   // its places changed since
    bool anyDirty = false;
    size_t size = 0;           // the list's length now
  };
  QJSEngine& engine_;
  ObjectMaker maker_{engine_};
  const model::HostSnapshot* now_ = nullptr;  // of the last make
  SnapshotChange change_;
  uint64_t makes_ = 0;
  std::vector<List> lists_;                 // as SnapshotDiff::listKeys
  std::map<std::string, Kept> rest_;        // the last value of each other key
  SnapshotLists reader_{*this};
  QJSValue readerValue_, lazy_, slice_;
};

}  // namespace fernwick::app::screens
