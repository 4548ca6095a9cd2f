// The welcome view with its film under a real X server, where the web
// engine plays it: the film's view takes the 88 square in place of the
// tile and draws our document (its paper over the window's colour) once
// the animation has run. Light and dark PNGs of the view with the film are
// written beside the test.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/film/film_setup.h"
#include "app/screens/welcome/welcome_film.h"
#include "app/tessel/color_scheme.h"
#include "app/tessel/engine_setup.h"
#include "lib/base/xvfb_testing.h"

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickWelcomePlugin)
Q_IMPORT_QML_PLUGIN(FilmPlugin)

namespace fernwick::app::screens {
namespace {

bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

QQuickItem* Find(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* c : root->childItems())
    if (QQuickItem* f = Find(c, name)) return f;
  return nullptr;
}

bool near(const QColor& c, int r, int g, int b) {
  return std::abs(c.red() - r) <= 8 && std::abs(c.green() - g) <= 8 && std::abs(c.blue() - b) <= 8;
}

TEST(WelcomeFilm, TheFilmTakesTheTilesPlaceAndDrawsTheDocument) {
  const std::optional<std::string> film = WelcomeFilm();
  ASSERT_TRUE(film.has_value());
  // The film's text as a QML string literal (JSON's quoting is JavaScript's).
  const QByteArray literal = QJsonDocument::fromVariant(QVariantList{QString::fromStdString(*film)}).toJson(
      QJsonDocument::Compact);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    QQmlEngine engine;
    tessel::installTessel(engine);
    const QByteArray qml = "import QtQuick\nimport QtQuick.Window\nimport Tessel\nimport Fernwick.Welcome\n"
                           "Window {\n visible: true\n width: view.implicitWidth\n height: view.implicitHeight\n"
                           " TesselRoot {\n  fillsWindow: true\n  WelcomeView {\n   id: view\n   anchors.fill: parent\n"
                           "   film: " + literal + "[0]\n  }\n }\n}\n";
    QQmlComponent c(&engine);
    c.setData(qml, QUrl(QStringLiteral("file:///welcome_film_test.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(c.create()));
    ASSERT_NE(window, nullptr) << c.errorString().toStdString();
    if (const int id = qmlTypeId("Tessel", 1, 0, "TesselScheme"); id >= 0)
      if (auto* scheme = engine.singletonInstance<tessel::TesselScheme*>(id)) scheme->setDark(dark);
    QQuickItem* root = window->contentItem();
    ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
    QQuickItem* loader = Find(root, QStringLiteral("film"));
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(waitFor([&] { return loader->property("status").toInt() == 1; }));  // Loader.Ready
    EXPECT_FALSE(Find(root, QStringLiteral("filmTile"))->isVisible());
    QQuickItem* area = Find(root, QStringLiteral("iconArea"));
    const QPointF origin = area->mapToScene(QPointF(0, 0));
    EXPECT_EQ(area->width(), 88);
    // At the end of the animation: the last of the document's lines and
    // the spark beside it grown in full; and its paper above the lines.
    const QPoint line = (origin + QPointF(38, 62)).toPoint();
    const QPoint spark = (origin + QPointF(66, 16)).toPoint();  // near its tip: grown in full
    ASSERT_TRUE(waitFor([&] {
      const QImage now = window->grabWindow();
      return near(now.pixelColor(line), 0x3f, 0x9d, 0x6a) && near(now.pixelColor(spark), 0xf0, 0xa8, 0x30);
    })) << window->grabWindow().pixelColor(line).name().toStdString() << " "
        << window->grabWindow().pixelColor(spark).name().toStdString();
    EXPECT_TRUE(near(window->grabWindow().pixelColor((origin + QPointF(40, 30)).toPoint()), 0xff, 0xfd, 0xf7));
    // Outside the sheet the window's own colour shows through.
    const QColor corner = window->grabWindow().pixelColor((origin + QPointF(4, 84)).toPoint());
    const QColor behind = window->grabWindow().pixelColor(QPoint(8, 8));
    EXPECT_EQ(corner.name(), behind.name());
    const std::string file = std::string(FW_SHOTS_DIR) + "/welcome-film-" + (dark ? "dark" : "light") + ".png";
    EXPECT_TRUE(window->grabWindow().save(QString::fromStdString(file), "PNG")) << file;
  }
}

}  // namespace
}  // namespace fernwick::app::screens

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  base::XvfbDisplay display("800x600x24");
  if (display.name().empty()) {
    std::fprintf(stderr, "the film's test needs an X server: %s\n", display.why().c_str());
    return 1;
  }
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  fernwick::film::prepareFilm();
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
