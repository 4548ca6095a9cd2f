// `UpdatesFace` in QML (module Fernwick.Settings): the Updates pane's rules
// over a Model and the app model's update coordinator as plain QML values:
// the heading, the status row (with the restart note's presence), and the
// pane's calls on the coordinator. status takes the Model's updaterRev and
// snapshot only so that a binding follows both; ages are read on the app
// model's loop clock when the row is made.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qqmlintegration.h>

namespace fernwick::app::screens {

class UpdatesFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit UpdatesFace(QObject* parent = nullptr) : QObject(parent) {}

  // "Updates".
  Q_INVOKABLE QString heading() const;
  // {state, title, subtitle, tint, symbol, trailing ("restart", "checkNow",
  // "spinner" or ""), buttonEnabled, note (the restart note shows)}.
  Q_INVOKABLE QVariantMap status(QObject* model, qint64 rev = 0, const QJSValue& snapshot = QJSValue()) const;
  // The coordinator's calls; nothing without one.
  Q_INVOKABLE void restartToUpdate(QObject* model) const;
  Q_INVOKABLE void checkNow(QObject* model) const;
  // Sends the preference to the core, then, when the coordinator's driver
  // runs, has it follow.
  Q_INVOKABLE void setAutomatic(QObject* model, bool on) const;
  // The changelog's address for the running version, "" when none forms.
  Q_INVOKABLE QString changelog(QObject* model) const;
};

}  // namespace fernwick::app::screens
