// `ShellTexts` in QML (module Fernwick.Shell): the texts the shell's windows
// make from the model's values: a settings route's pane title.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qqmlintegration.h>

namespace fernwick::app::screens {

class ShellTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit ShellTexts(QObject* parent = nullptr) : QObject(parent) {}

  // The title of the pane a route in its JSON form belongs to ("General"
  // for a value that is no route).
  Q_INVOKABLE QString paneTitle(const QJSValue& route) const;
};

}  // namespace fernwick::app::screens
