// The welcome view offscreen: its texts as the screen catalogue dumps them,
// its 600-wide layout with the grid and the buttons held to their widths,
// the amber tile that stands in for a film that is absent or cannot play,
// the hint with and without the tray icon, and its buttons' signals; the
// film's resource. Light and dark PNGs are written beside the test.
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

#include "app/screens/catalog_testing.h"
#include "app/screens/welcome/welcome_film.h"
#include "app/tessel/color_scheme.h"
#include "app/tessel/engine_setup.h"

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickWelcomePlugin)

namespace fernwick::app::screens {
namespace {

QQuickItem* Find(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* c : root->childItems())
    if (QQuickItem* f = Find(c, name)) return f;
  return nullptr;
}

class WelcomeViewTest : public ::testing::Test {
 protected:
  // properties: QML property lines for the view.
  void open(const std::string& properties, bool dark = false) {
    tessel::installTessel(engine);
    const std::string qml =
        "import QtQuick\nimport QtQuick.Window\nimport Tessel\nimport Fernwick.Welcome\n"
        "Window {\n visible: true\n width: view.implicitWidth\n height: view.implicitHeight\n"
        " TesselRoot {\n  fillsWindow: true\n  WelcomeView {\n   id: view\n   objectName: 'view'\n"
        "   anchors.fill: parent\n" + properties + "\n  }\n }\n}\n";
    QQmlComponent c(&engine);
    c.setData(QByteArray::fromStdString(qml), QUrl(QStringLiteral("file:///welcome_test.qml")));
    window.reset(qobject_cast<QQuickWindow*>(c.create()));
    ASSERT_NE(window, nullptr) << c.errorString().toStdString();
    if (const int id = qmlTypeId("Tessel", 1, 0, "TesselScheme"); id >= 0)
      if (auto* scheme = engine.singletonInstance<tessel::TesselScheme*>(id)) scheme->setDark(dark);
    settle();
  }
  void settle() {
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
    if (window) window->grabWindow();
  }
  QQuickItem* item(const char* name) const { return Find(window->contentItem(), QString::fromUtf8(name)); }
  QRectF rect(const char* name) const {
    QQuickItem* i = item(name);
    return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
  }
  void click(const char* name) {
    QQuickItem* i = item(name);
    ASSERT_NE(i, nullptr) << name;
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    settle();
  }

  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST(WelcomeCatalogue, DumpsTheWelcomesTexts) {
  using namespace catalog_testing;
  auto dump = catalog({"--screen", "welcome", "--dump"});
  ASSERT_TRUE(dump.has_value()) << dump.error().message();
  ASSERT_TRUE(dump->status.ok()) << dump->err;
  const std::vector<std::string> texts = lines(dump->out);
  for (const char* want : {"Build software in a single HTML file", "Single portable HTML file",
                           "Any interface you can imagine", "Local sites and folder sync",
                           "Reshape files with your local AI agent", "[Open an .fernwick file]", "[Open Dashboard]",
                           "Fernwick stays in your tray:"})
    EXPECT_TRUE(holds(texts, want)) << want << "\n" << dump->out;
  // The cells in reading order: first row left and right, then the second.
  auto at = [&](const char* t) { return std::find(texts.begin(), texts.end(), std::string(t)) - texts.begin(); };
  EXPECT_LT(at("Single portable HTML file"), at("Any interface you can imagine"));
  EXPECT_LT(at("Any interface you can imagine"), at("Local sites and folder sync"));
  EXPECT_LT(at("Local sites and folder sync"), at("Reshape files with your local AI agent"));
}

TEST_F(WelcomeViewTest, WithoutAFilmTheTileStandsInAndTheLayoutHoldsItsWidths) {
  for (const char* film : {"", "film: undefined", "film: '<p>no film view here</p>'"}) {
    SCOPED_TRACE(film);
    open(film);
    EXPECT_EQ(window->width(), 600);
    QQuickItem* tile = item("filmTile");
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->isVisible());
    EXPECT_EQ(tile->property("tint").toString(), "amber");
    EXPECT_EQ(tile->property("symbol").toString(), "doc");
    EXPECT_EQ(tile->width(), 52);
    EXPECT_EQ(tile->height(), 52);
    const QRectF area = rect("iconArea");
    EXPECT_EQ(area.size(), QSizeF(88, 88));
    EXPECT_EQ(area.top(), 32);
    EXPECT_EQ(rect("filmTile").center(), area.center());
    EXPECT_EQ(area.center().x(), 300);
    EXPECT_LE(rect("capabilities").width(), 516);
    EXPECT_GT(rect("capabilities").width(), 400);
    EXPECT_LE(rect("buttons").width(), 420);
    // The buttons share their row equally.
    EXPECT_NEAR(rect("openFile").width(), rect("openDashboard").width(), 1);
    EXPECT_LT(rect("openFile").right(), rect("openDashboard").left());
    EXPECT_FALSE(item("trayIcon")->isVisible());
    EXPECT_EQ(item("headline")->property("horizontalAlignment").toInt(), Qt::AlignHCenter);
  }
}

TEST_F(WelcomeViewTest, TheHintShowsTheTrayIconWhenGivenAndTheButtonsOnlySignal) {
  open("trayIcon: 'image://tesselsymbol/doc?#808080'");
  QQuickItem* icon = item("trayIcon");
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->isVisible());
  EXPECT_EQ(icon->width(), 16);
  EXPECT_EQ(icon->height(), 16);
  QQuickItem* view = item("view");
  QSignalSpy file(view, SIGNAL(openFile()));
  QSignalSpy dashboard(view, SIGNAL(openDashboard()));
  click("openFile");
  EXPECT_EQ(file.size(), 1);
  EXPECT_EQ(dashboard.size(), 0);
  click("openDashboard");
  EXPECT_EQ(dashboard.size(), 1);
}

TEST_F(WelcomeViewTest, TheFilmIsOurOwnAnimation) {
  const std::optional<std::string> film = WelcomeFilm();
  ASSERT_TRUE(film.has_value());
  EXPECT_NE(film->find("<svg"), std::string::npos);
  EXPECT_NE(film->find("@keyframes"), std::string::npos);
  // Self-contained: it loads nothing from elsewhere.
  for (const char* outside : {"src=", "href=", "url(", "@import"}) EXPECT_EQ(film->find(outside), std::string::npos) << outside;
}

TEST_F(WelcomeViewTest, Pictures) {
  for (bool dark : {false, true}) {
    // With the tray's own icon, as the app shows it.
    open("trayIcon: 'file://" FW_TRAY_ICON "'", dark);
    ASSERT_TRUE(item("trayIcon")->isVisible());
    const std::string file = std::string(FW_SHOTS_DIR) + "/welcome-" + (dark ? "dark" : "light") + ".png";
    QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
  }
}

}  // namespace
}  // namespace fernwick::app::screens

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
