// `AppPageFace` in QML (module Fernwick.Apps): what the sections of one
// installed app show, for the app's own page and for a background
// service's entry in the Apps pane, as plain QML values over a Model's
// snapshot. `details` finds the first app of an id, `detailsAt` the app at
// an index of installedApps; both give null when there is none. Of the
// app's recent activity they give the first 20 entries, each line with
// its time of day in the person's zone and the filter keys it shows under. Each call takes the snapshot
// only so that a binding follows it.
//
// What reads as it did in the last call of the same question (the same
// app, the same filter) is handed out as the same QML object, so that a
// new snapshot redraws only the sections of the apps it changed; of an
// app that changed, each member that reads as before (its kept folders,
// its allowed powers, ...) is still the same QML value, so that a screen
// can redraw only the sections over the members that changed.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qqmlintegration.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/model/grants.h"
#include "app/model/host_snapshot.h"
#include "app/model/installed_app.h"
#include "app/screens/model/object_maker.h"
#include "lib/json/value.h"

namespace fernwick::app::appmodel {
class AppModel;
}

namespace fernwick::app::screens {

class AppPageFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit AppPageFace(QObject* parent = nullptr) : QObject(parent) {}

  // {index, id, name, path, missing, codeState: {title, status, subtitle,
  // pending} | null, clipboard: {title, value} | null, follows, claim,
  // kept: [{root, title, subtitle, icon}], askAI: {on, subtitle},
  // hasShared, activity: [{text, under: [key]}], fullAccess (a title, "" for
  // none), allowed: [{key, title}], never: [{key, title}], service: {title,
  // subtitle, status, level, live}, callers: [{index, id, title, subtitle}],
  // canRemoveCaller}.
  Q_INVOKABLE QJSValue details(QObject* model, const QJSValue& snapshot, const QString& id) const;
  Q_INVOKABLE QJSValue detailsAt(QObject* model, const QJSValue& snapshot, int index) const;
  // The shared switch of the app at index ({service, value, enabled}, null
  // when it has none): the position of a setAppShared queued or running for
  // the app, else the snapshot's. sent only makes a binding read it again
  // after something was sent.
  Q_INVOKABLE QJSValue sharedSwitch(QObject* model, const QJSValue& snapshot, int index, int sent) const;
  // Calls done once the model has taken up what was sent before this call
  // (its sends start on the model's loop, in order); not once this face is
  // gone.
  Q_INVOKABLE void afterSends(QObject* model, const QJSValue& done);
 private:
  // What an answer was made from: while it is the same, so is the answer.
  struct From {
    model::InstalledApp app;
    std::vector<model::ServiceGrant> callers;
    std::vector<size_t> callerIndex;  // each caller's index in serviceGrants
    std::map<std::string, bool> can;
    bool sample = false;
    bool operator==(const From&) const = default;
  };
  struct Made {
    From from;
    json::Value json;
    QJSValue made;
    uint64_t asked = 0;  // the model's count of snapshots when last asked
  };
  // The answer to key kept from the last call when it was made from the
  // same; else make's, kept.
  QJSValue answer(QJSEngine& engine, const std::string& key, From from,
                  const std::function<json::Value(const From&)>& make) const;
  // The details of the app at index of app's snapshot, asked under key.
  QJSValue detailsFor(QJSEngine& engine, const appmodel::AppModel& app, size_t index, const std::string& key) const;
  // Once a new snapshot came (taken, the model's count): lets go of the
  // answers no one asked for while the last one was shown.
  void forgetUnasked(uint64_t taken) const;
  // The maker of the values of engine, this face's.
  ObjectMaker& makerFor(QJSEngine& engine) const;
  mutable std::map<std::string, Made> made_;  // by question
  mutable std::unique_ptr<ObjectMaker> maker_;
  mutable uint64_t taken_ = 0;  // the model's count of snapshots at the last question
};

}  // namespace fernwick::app::screens
