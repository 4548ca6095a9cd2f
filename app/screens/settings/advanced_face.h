// `AdvancedFace` in QML (module Fernwick.Settings): the Advanced pane's
// rules over a Model's snapshot as plain QML values: its heading, the port it shows and
// the serving service's dot, words and whether it offers a restart. Each
// call takes the snapshot only so that a binding follows it.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qqmlintegration.h>

namespace fernwick::app::screens {

class AdvancedFace : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit AdvancedFace(QObject* parent = nullptr) : QObject(parent) {}

  // The pane's heading, "Advanced".
  Q_INVOKABLE QString heading() const;
  // "1212" on the sample, else the core's port.
  Q_INVOKABLE QString port(QObject* model, const QJSValue& snapshot = QJSValue()) const;
  // {dot ("green", "amber", "red", "muted"), text, restart (bool)}; the
  // sample's service always runs.
  Q_INVOKABLE QVariantMap service(QObject* model, const QJSValue& snapshot = QJSValue()) const;
};

}  // namespace fernwick::app::screens
