// The copy-path glyph's geometry and which points it fills.
#include <QPainterPath>

#include <gtest/gtest.h>

#include "app/tessel/copy_path_icon.h"

namespace fernwick::tessel {
namespace {

struct Probe {
  double x, y;
  bool filled;
};

// On the 256 grid: the outlines of both squares are filled, their openings
// are not.
constexpr Probe kProbes[] = {
    {40, 150, true},    // front square, left side
    {150, 40, true},    // back square, top side
    {215, 120, true},   // back square, right side
    {100, 150, false},  // the front square's opening
    {150, 60, false},   // the back square's opening
    {200, 120, false},  // the back square's opening beside the front one
};

TEST(CopyPathIcon, FillsTheOutlinesNotTheOpeningsUnderEitherRule) {
  for (Qt::FillRule rule : {Qt::WindingFill, Qt::OddEvenFill}) {
    QPainterPath path = copyPathIconPath(QRectF(0, 0, 256, 256));
    path.setFillRule(rule);
    for (const Probe& p : kProbes)
      EXPECT_EQ(path.contains(QPointF(p.x, p.y)), p.filled) << p.x << "," << p.y << " rule " << rule;
  }
}

TEST(CopyPathIcon, ScalesEachAxisAndShiftsByTheOrigin) {
  const QPainterPath unit = copyPathIconPath(QRectF(0, 0, 256, 256));
  const QPainterPath wide = copyPathIconPath(QRectF(0, 0, 512, 256));
  const QPainterPath moved = copyPathIconPath(QRectF(30, -20, 256, 256));
  ASSERT_EQ(unit.elementCount(), wide.elementCount());
  ASSERT_EQ(unit.elementCount(), moved.elementCount());
  EXPECT_EQ(QPointF(unit.elementAt(0)), QPointF(216, 32));
  for (int i = 0; i < unit.elementCount(); ++i) {
    const QPainterPath::Element u = unit.elementAt(i);
    EXPECT_DOUBLE_EQ(wide.elementAt(i).x, 2 * u.x) << i;
    EXPECT_DOUBLE_EQ(wide.elementAt(i).y, u.y) << i;
    EXPECT_DOUBLE_EQ(moved.elementAt(i).x, u.x + 30) << i;
    EXPECT_DOUBLE_EQ(moved.elementAt(i).y, u.y - 20) << i;
  }
  for (const Probe& p : kProbes)
    EXPECT_EQ(wide.contains(QPointF(2 * p.x, p.y)), p.filled) << p.x << "," << p.y;
}

}  // namespace
}  // namespace fernwick::tessel
