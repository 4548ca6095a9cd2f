// The kit's symbols: names ("chevron.left", "checkmark", "folder", ...)
// mapped to the SVGs in icons/, painted in one colour by an image provider.
// QML asks for "image://tesselsymbol/<name>?<colour>" at the size it wants;
// an unknown name paints an empty box of that size and is logged once.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QStringList>
#include <qqmlintegration.h>

namespace fernwick::tessel {

// The resource path of a symbol's SVG, or empty for an unknown name.
QString symbolFile(const QString& name);
// Every name the table holds.
QStringList symbolNames();

// The symbol drawn in color, size wide and high; transparent for an
// unknown name.
QImage paintSymbol(const QString& name, const QColor& color, QSize size);

// `TesselSymbols.names` in QML: every symbol name, in the table's order.
class TesselSymbols : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList names READ names CONSTANT)
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit TesselSymbols(QObject* parent = nullptr) : QObject(parent) {}
  QStringList names() const { return symbolNames(); }
};

class SymbolProvider : public QQuickImageProvider {
 public:
  SymbolProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  // id is "<name>?<colour>".
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace fernwick::tessel
