// `Phrases` in QML: the app's texts that are made from values, for the
// kit's own controls (the texts without values are in `Strings`). Every
// value from outside is cleaned before it is shown.
#pragma once

#include <QObject>
#include <QString>
#include <qqmlintegration.h>

namespace fernwick::tessel {

class Phrases : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit Phrases(QObject* parent = nullptr) : QObject(parent) {}

  // "Ask before new code from <service> runs", the service's name on one
  // line without direction-changing or invisible characters.
  Q_INVOKABLE QString sharedTitle(const QString& service) const;
};

}  // namespace fernwick::tessel
