// `Strings` in QML: every static text under its name, Strings.<Group>.<key>
// (groups nest: Strings.Preview.Gallery.title): the entries of the table the
// build generates from app/strings/texts.tsv and the texts made from build
// settings, so QML and C++ read the same texts and no key is copied by hand. The maps are frozen:
// QML reads them and never adds to them.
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
