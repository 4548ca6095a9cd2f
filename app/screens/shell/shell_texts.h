// `ShellTexts` in QML (module Fernwick.Shell): the texts the shell's windows
// make from the model's values: a settings route's pane title, and a
// waiting question's title with a button for each answer it offers.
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
  // {title, choices: [{answer, title, large}]} for the waiting item itemID
  // of model (a Model); an empty title and no choices when the item or its
  // question is not in the snapshot. snapshot is only there for bindings to
  // follow it.
  Q_INVOKABLE QVariantMap request(QObject* model, const QString& itemID, const QJSValue& snapshot = QJSValue()) const;
};

}  // namespace fernwick::app::screens
