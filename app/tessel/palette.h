// The kit's colours: the scheme-dependent palette (a light and a dark
// instance) and the colours that are the same in both schemes.
#pragma once

#include <QColor>
#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <qqmlintegration.h>

namespace fernwick::tessel {

// One palette colour by its name, in the light or the dark scheme; an
// invalid colour for a name the palette does not hold.
QColor paletteColor(bool dark, const QString& name);

// The palette of a scheme as a read-only map from colour names to colours,
// built once; QML reads it as `Tessel.palette.<name>`.
QObject* palette(bool dark);

// The scheme-independent colours, `TesselFixed.<name>` in QML: the accent
// and its inks, the switch, check and badge colours, the status dots
// (dotGreen, dotAmber, dotBlue, dotRed), squircleInk, and each squircle
// colour's gradient as a list of its top and bottom colours (squircleSlate,
// squircleSky, squircleAmber, squircleCobalt, squircleRose, squircleJade,
// squircleTeal, squirclePlum, squircleRed).
class TesselFixed : public QQmlPropertyMap {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit TesselFixed(QObject* parent = nullptr);
};

}  // namespace fernwick::tessel
