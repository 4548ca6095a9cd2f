// `Tessel`, the attached properties every kit component reads:
//
//   Tessel.dark      the scheme of the nearest item above that sets it (a
//                    TesselRoot); false (light) where none does.
//   Tessel.palette   the palette of that scheme.
//   Tessel.cardKind  "plain", "warn" or "err": the kind of the nearest
//                    item above that sets it (a TesselCard); "plain" outside.
//   Tessel.foreground  the default text colour there: the card kind's
//                    content colour from the palette.
//
// An item that sets a value provides it to itself and to everything below
// it. Values are looked up along the parent items when read, and a reader
// hears of a change of its provider or of its own parent item.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qqmlintegration.h>

#include <vector>

namespace fernwick::tessel {

class TesselAttached : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
  Q_PROPERTY(QObject* palette READ palette NOTIFY changed)
  Q_PROPERTY(QString cardKind READ cardKind WRITE setCardKind NOTIFY changed)
  Q_PROPERTY(QColor foreground READ foreground NOTIFY changed)
  QML_ANONYMOUS

 public:
  explicit TesselAttached(QObject* owner);

  bool dark() const;
  void setDark(bool dark);
  QObject* palette() const;
  QString cardKind() const;
  void setCardKind(const QString& kind);
  QColor foreground() const;

 signals:
  void changed();

 private:
  // The nearest attached object at or above the owner that sets the value
  // (dark when forDark, else the card kind), or null.
  const TesselAttached* provider(bool forDark) const;
  // Hears the changes of every attached object above the owner, once per
  // parent item.
  void listenUp() const;
  void ownerMoved();

  QObject* owner_;
  bool darkSet_ = false;
  bool dark_ = false;
  bool kindSet_ = false;
  QString kind_;
  mutable bool listening_ = false;
  mutable std::vector<QPointer<const TesselAttached>> heard_;
};

class Tessel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Tessel only holds attached properties")
  QML_ATTACHED(TesselAttached)

 public:
  static TesselAttached* qmlAttachedProperties(QObject* owner) { return new TesselAttached(owner); }
};

}  // namespace fernwick::tessel
