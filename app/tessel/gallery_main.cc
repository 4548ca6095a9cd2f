// tessel_gallery [--dark] [--screenshot FILE]: shows the kit's component
// gallery in a window of its own, in the desktop's scheme or dark. With
// --screenshot it writes the whole page as a PNG and quits.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <string_view>

#include "app/tessel/color_scheme.h"
#include "app/tessel/engine_setup.h"

Q_IMPORT_QML_PLUGIN(TesselPlugin)

namespace {

constexpr auto kWindow = R"(
import QtQuick
import QtQuick.Window
import Tessel

Window {
    width: 560
    height: 720
    visible: true
    title: Strings.Preview.Gallery.title
    TesselRoot {
        fillsWindow: true
        ComponentGallery {
            objectName: "gallery"
            anchors.fill: parent
        }
    }
}
)";

int usage() {
  std::fputs("usage: tessel_gallery [--dark] [--screenshot FILE]\n", stderr);
  return 2;
}

// Writes the whole page of the window's gallery to file once it is shown.
int screenshot(QQuickWindow* window, const QString& file) {
  auto* gallery = window->findChild<QQuickItem*>("gallery");
  auto* page = gallery ? gallery->property("page").value<QQuickItem*>() : nullptr;
  if (!page) {
    std::fputs("tessel_gallery: the gallery did not load\n", stderr);
    return 1;
  }
  window->resize(static_cast<int>(page->width()), static_cast<int>(page->height()));
  QElapsedTimer shown;
  shown.start();
  // Bounded wait for the window system to show the window at its size.
  while ((!window->isExposed() || window->height() != static_cast<int>(page->height())) && shown.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QImage image = window->grabWindow();
  if (image.isNull() || !image.save(file, "PNG")) {
    std::fprintf(stderr, "tessel_gallery: could not write %s\n", qUtf8Printable(file));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool dark = false;
  QString shot;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--dark") {
      dark = true;
    } else if (a == "--screenshot" && i + 1 < argc) {
      shot = QString::fromLocal8Bit(argv[++i]);
    } else {
      return usage();
    }
  }
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  fernwick::tessel::installTessel(engine);
  engine.loadData(kWindow);
  if (engine.rootObjects().isEmpty()) return 1;
  if (dark) {
    // The module's types are known once the window has imported it.
    const int id = qmlTypeId("Tessel", 1, 0, "TesselScheme");
    auto* scheme = id < 0 ? nullptr : engine.singletonInstance<fernwick::tessel::TesselScheme*>(id);
    if (!scheme) {
      std::fputs("tessel_gallery: no colour scheme to set\n", stderr);
      return 1;
    }
    scheme->setDark(true);
  }
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (!window) return 1;
  if (!shot.isEmpty()) return screenshot(window, shot);
  return QGuiApplication::exec();
}
