#include "app/film/film_setup.h"

#include <QByteArray>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include "lib/base/process.h"

namespace fernwick::film {

void prepareFilm() {
  if (base::RunsAsRoot()) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox")) {
      if (!flags.isEmpty()) flags += ' ';
      flags += "--no-sandbox";
      qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
  }
  QtWebEngineQuick::initialize();
}

}  // namespace fernwick::film
