// `Model` in QML (module Fernwick.Model): one window's face of the one app
// model. It holds no state of its own beyond the model's, made into QML
// values once per change: `snapshot` under the snapshot's JSON names,
// `note` (a text or null), `route` (its JSON form), `sheet` (null or
// {case, id, ...its texts}), `isSample`, `showsDot`, `updaterRev` and
// `pendingRev` (counting the changes of the pending slots), each
// with a signal, plus a signal per property of the app model. Screens act
// only through its calls: `can(type)`, `send(type, args)`,
// `submit(type, args, done)` on the core's action types (a type or argument
// that names no action is logged and nothing is sent), `say`, `setRoute`
// and `setSheet`.
//
// Any number of these may stand over one app model, each listening for as
// long as it lives. Made in C++ over the model and the engine that shows it;
// lives on the loop's thread.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

#include <memory>
#include <optional>

#include "app/appmodel/listeners.h"
#include "app/screens/model/snapshot_face.h"
#include "lib/json/value.h"

class QJSEngine;

namespace fernwick::app::appmodel {
class AppModel;
}

namespace fernwick::app::screens {

// The snapshot of the application model behind model (a ModelObject), or
// null when model is none.
const model::HostSnapshot* SnapshotOf(QObject* model);

class ModelObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Model)
  QML_UNCREATABLE("a Model is made over the app model by the program")
  Q_PROPERTY(QJSValue snapshot READ snapshot NOTIFY snapshotChanged)
  Q_PROPERTY(QJSValue note READ note NOTIFY noteChanged)
  Q_PROPERTY(QJSValue route READ route NOTIFY routeChanged)
  Q_PROPERTY(QJSValue sheet READ sheet NOTIFY sheetChanged)
  Q_PROPERTY(bool isSample READ isSample NOTIFY snapshotChanged)
  Q_PROPERTY(bool showsDot READ showsDot NOTIFY showsDotChanged)
  Q_PROPERTY(qint64 updaterRev READ updaterRev NOTIFY updaterRevChanged)
  // Counts the changes of the app model's pending slots, so that a switch
  // showing a pending action follows them.
  Q_PROPERTY(qint64 pendingRev READ pendingRev NOTIFY pendingChanged)

 public:
  ModelObject(std::shared_ptr<appmodel::AppModel> model, QJSEngine& engine, QObject* parent = nullptr);
  ~ModelObject() override;

  QJSValue snapshot() const { return snapshot_; }
  QJSValue note() const { return note_; }
  QJSValue route() const { return route_; }
  QJSValue sheet() const { return sheet_; }
  bool isSample() const;
  bool showsDot() const;
  qint64 updaterRev() const;
  qint64 pendingRev() const { return pendingRev_; }
  const std::shared_ptr<appmodel::AppModel>& model() const { return model_; }
  // What made `snapshot`: the last change it found and how many it made.
  const SnapshotFace& face() const { return face_; }

  // Whether the core allows type now; true when its map lacks the type.
  Q_INVOKABLE bool can(const QString& type) const;
  // Runs the action soon, a refusal said as a note; false (and logged)
  // when type and args name no action.
  Q_INVOKABLE bool send(const QString& type, const QJSValue& args = QJSValue());
  // Runs the action now and calls done with {done: true} or {refused:
  // {code, text, retryable, field, subjectID}}; false (logged, done never
  // called) when type and args name no action.
  Q_INVOKABLE bool submit(const QString& type, const QJSValue& args, const QJSValue& done);
  Q_INVOKABLE void say(const QString& text);
  // A route in its JSON form ({pane: {_0: "folders"}}, {folder: {_0: id}},
  // ...); a value that is none is logged and changes nothing.
  Q_INVOKABLE void setRoute(const QJSValue& route);
  // A sheet as `sheet` shows it ({case: "merge", childID: "f2"}), or null to
  // close it; a value that is none is logged and changes nothing.
  Q_INVOKABLE void setSheet(const QJSValue& sheet);

 signals:
  void snapshotChanged();
  void seenWaitingChanged();
  void routeChanged();
  void sheetChanged();
  void noteChanged();
  void folderChooserChanged();
  void fileOpenerChanged();
  void fileTypesChanged();
  void updaterChanged();
  void updaterRevChanged();
  void pendingChanged();
  void showsDotChanged();

 private:
  void changed(int property);
  void makeSnapshot();
  void makeNote();
  void makeRoute();
  void makeSheet();
  // The arguments as JSON (null for none), or nothing (logged).
  std::optional<json::Value> arguments(const QString& type, const QJSValue& args) const;

  std::shared_ptr<appmodel::AppModel> model_;
  QJSEngine& engine_;
  QJSValue snapshot_, note_, route_, sheet_;
  SnapshotFace face_;
  uint64_t taken_ = 0;  // the model's count of snapshots at the last make
  bool dot_ = false;
  qint64 pendingRev_ = 0;
  appmodel::Listening listening_;
};

}  // namespace fernwick::app::screens
