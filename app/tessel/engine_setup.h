// What an engine needs before it loads the kit's QML: the symbol image
// provider and the import path of the Tessel module.
#pragma once

class QQmlEngine;

namespace fernwick::tessel {

void installTessel(QQmlEngine& engine);

}  // namespace fernwick::tessel
