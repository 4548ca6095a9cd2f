// `Strings` in QML: the app's texts the kit's screens show, as
// Strings.Preview.Gallery.<key> and Strings.Levels.<key>, read from
// app/strings.
#pragma once

#include <QQmlPropertyMap>
#include <qqmlintegration.h>

namespace fernwick::tessel {

class StringsMap : public QQmlPropertyMap {
  Q_OBJECT
  QML_NAMED_ELEMENT(Strings)
  QML_SINGLETON

 public:
  explicit StringsMap(QObject* parent = nullptr);
};

}  // namespace fernwick::tessel
