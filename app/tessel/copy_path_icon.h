// The copy-path glyph: two overlapping square outlines on a 256-unit grid,
// mapped onto any rectangle (each axis on its own), and the item that
// paints it in one colour.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <qqmlintegration.h>

namespace fernwick::tessel {

// The glyph's outline in r: the two squares' outer edge and two openings,
// which wind the other way, so they are holes under either fill rule.
QPainterPath copyPathIconPath(const QRectF& r);

class CopyPathIcon : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  QML_ELEMENT

 public:
  explicit CopyPathIcon(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  QColor color() const { return color_; }
  void setColor(const QColor& c);

 signals:
  void colorChanged();

 private:
  QColor color_{Qt::black};
};

}  // namespace fernwick::tessel
