// `AppPageFace` in QML (module Fernwick.Apps): what the sections of one
// installed app show, for the app's own page and for a background
// service's entry in the Apps pane, as plain QML values over a Model's
// snapshot. `details` finds the first app of an id, `detailsAt` the app at
// an index of installedApps; both give null when there is none. `activity`
// gives the lines of an app's recent activity as the screen's filter
// shows them: the first 20 entries, then those the filter passes, each
// with its time of day in the person's zone. Each call takes the snapshot
// only so that a binding follows it.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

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
  // fullAccess (a title, "" for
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
  // filter: the keys of the filters that are on ("commands", "files",
  // "askAI").
  Q_INVOKABLE QStringList activity(QObject* model, const QJSValue& snapshot, int index,
                                   const QStringList& filter) const;
};

}  // namespace fernwick::app::screens
