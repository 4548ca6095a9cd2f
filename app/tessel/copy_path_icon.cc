#include "app/tessel/copy_path_icon.h"

#include <QPainter>

namespace fernwick::tessel {

QPainterPath copyPathIconPath(const QRectF& r) {
  const auto p = [&r](double gx, double gy) {
    return QPointF(r.x() + gx * r.width() / 256, r.y() + gy * r.height() / 256);
  };
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  // The outer outline of both squares, corners rounded by 8 units.
  path.moveTo(p(216, 32));
  path.lineTo(p(88, 32));
  path.quadTo(p(80, 32), p(80, 40));
  path.lineTo(p(80, 80));
  path.lineTo(p(40, 80));
  path.quadTo(p(32, 80), p(32, 88));
  path.lineTo(p(32, 216));
  path.quadTo(p(32, 224), p(40, 224));
  path.lineTo(p(168, 224));
  path.quadTo(p(176, 224), p(176, 216));
  path.lineTo(p(176, 176));
  path.lineTo(p(216, 176));
  path.quadTo(p(224, 176), p(224, 168));
  path.lineTo(p(224, 40));
  path.quadTo(p(224, 32), p(216, 32));
  path.closeSubpath();
  // The front square's opening: top-left, top-right, bottom-right,
  // bottom-left, the other way round from the outline.
  path.moveTo(p(48, 96));
  path.lineTo(p(160, 96));
  path.lineTo(p(160, 208));
  path.lineTo(p(48, 208));
  path.closeSubpath();
  // The back square's opening beside the front square.
  path.moveTo(p(208, 160));
  path.lineTo(p(176, 160));
  path.lineTo(p(176, 88));
  path.quadTo(p(176, 80), p(168, 80));
  path.lineTo(p(96, 80));
  path.lineTo(p(96, 48));
  path.lineTo(p(208, 48));
  path.closeSubpath();
  return path;
}

CopyPathIcon::CopyPathIcon(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void CopyPathIcon::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(copyPathIconPath(QRectF(0, 0, width(), height())), color_);
}

void CopyPathIcon::setColor(const QColor& c) {
  if (c == color_) return;
  color_ = c;
  emit colorChanged();
  update();
}

}  // namespace fernwick::tessel
