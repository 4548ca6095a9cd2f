#include "app/tessel/symbols.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <array>

namespace fernwick::tessel {
namespace {

Q_LOGGING_CATEGORY(lcSymbols, "fernwick.tessel.symbols")

struct Symbol {
  const char* name;
  const char* file;
};

constexpr std::array kSymbols = {
    Symbol{"chevron.left", "chevron-left"},
    Symbol{"checkmark", "checkmark"},
    Symbol{"folder", "folder"},
    Symbol{"doc", "doc"},
    Symbol{"terminal", "terminal"},
    Symbol{"arrow.triangle.2.circlepath", "arrow-circlepath"},
    Symbol{"person", "person"},
    Symbol{"arrow.down.circle", "arrow-down-circle"},
    Symbol{"slider.horizontal.3", "slider-horizontal"},
    Symbol{"plus", "plus"},
    Symbol{"ellipsis", "ellipsis"},
    Symbol{"exclamationmark.triangle.fill", "exclamation-triangle-fill"},
    Symbol{"exclamationmark.triangle", "exclamation-triangle"},
    Symbol{"chevron.right", "chevron-right"},
    Symbol{"chevron.down", "chevron-down"},
    Symbol{"gearshape", "gearshape"},
    Symbol{"gearshape.2", "gearshape-2"},
    Symbol{"doc.on.doc", "doc-on-doc"},
    Symbol{"person.2", "person-2"},
    Symbol{"lock.open", "lock-open"},
    Symbol{"circle.fill", "circle-fill"},
    Symbol{"ellipsis.circle", "ellipsis-circle"},
    Symbol{"questionmark.circle", "questionmark-circle"},
    Symbol{"menubar.rectangle", "menubar-rectangle"},
    Symbol{"checkmark.circle", "checkmark-circle"},
    Symbol{"arrow.up.circle", "arrow-up-circle"},
    Symbol{"arrow.triangle.merge", "arrow-triangle-merge"},
    Symbol{"globe", "globe"},
    Symbol{"app.badge", "app-badge"},
    Symbol{"pencil", "pencil"},
    Symbol{"trash", "trash"},
    // The AI editing pane's small cluster of four-pointed stars.
    Symbol{"sparkles", "sparkles"},
};

void logUnknownOnce(const QString& name) {
  static QMutex mutex;
  static QSet<QString> told;
  QMutexLocker lock(&mutex);
  // Bounded: the names come from the app's own QML, not from outside.
  if (told.size() < 256 && !told.contains(name)) {
    told.insert(name);
    qCWarning(lcSymbols, "no symbol named \"%s\"", qUtf8Printable(name));
  }
}

}  // namespace

QString symbolFile(const QString& name) {
  for (const Symbol& s : kSymbols)
    if (name == QLatin1String(s.name)) return QStringLiteral(":/qt/qml/Tessel/icons/%1.svg").arg(QLatin1String(s.file));
  return {};
}

QStringList symbolNames() {
  QStringList out;
  for (const Symbol& s : kSymbols) out << QString::fromLatin1(s.name);
  return out;
}

QImage paintSymbol(const QString& name, const QColor& color, QSize size) {
  if (size.isEmpty()) size = QSize(16, 16);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QString file = symbolFile(name);
  if (file.isEmpty()) {
    logUnknownOnce(name);
    return image;
  }
  QSvgRenderer svg(file);
  if (!svg.isValid()) {
    logUnknownOnce(name);
    return image;
  }
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  svg.render(&painter, QRectF(0, 0, size.width(), size.height()));
  // The drawing's shape in the one colour asked for.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  return image;
}

QImage SymbolProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const qsizetype q = id.indexOf(u'?');
  const QString name = q < 0 ? id : id.left(q);
  const QColor color = q < 0 ? QColor(Qt::black) : QColor::fromString(id.mid(q + 1));
  QImage image = paintSymbol(name, color.isValid() ? color : QColor(Qt::black), requestedSize);
  if (size) *size = image.size();
  return image;
}

}  // namespace fernwick::tessel
