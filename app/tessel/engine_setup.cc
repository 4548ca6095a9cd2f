#include "app/tessel/engine_setup.h"

#include <QQmlEngine>

#include "app/tessel/symbols.h"

namespace fernwick::tessel {

void installTessel(QQmlEngine& engine) {
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.addImageProvider(QStringLiteral("tesselsymbol"), new SymbolProvider);
}

}  // namespace fernwick::tessel
