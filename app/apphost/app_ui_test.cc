#include "app/apphost/app_ui.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantMap>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <memory>

#include <gtest/gtest.h>

#include "app/apphost/window_qml.h"
#include "app/apphost/words.h"
#include "app/strings/texts.h"
#include "lib/base/file_util.h"

namespace fernwick::apphost {
namespace {

// The alert drawn light and dark: the window's colour follows the choice,
// and the texts are drawn on it. APPHOST_ALERT_PICTURES names a folder to
// keep the two pictures in for a look.
TEST(AlertPicture, LightAndDark) {
  static int argc = 1;
  static char arg0[] = "app_apphost_test";
  static char* argv[] = {arg0, nullptr};
  QGuiApplication app(argc, argv);
  const char* keep = std::getenv("APPHOST_ALERT_PICTURES");
  base::ScopedTempDir temp("alert-");
  const std::string dir = keep != nullptr ? keep : temp.path();
  int lightness[2];
  for (bool dark : {false, true}) {
    QString file = QString::fromStdString(dir + (dark ? "/alert-dark.png" : "/alert-light.png"));
    ASSERT_TRUE(ShowAlert(LoaderTooOld("Notes"), dark, file));
    QImage image(file);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 410);
    lightness[dark] = image.pixelColor(2, 2).lightness();
    // Something besides the window's colour: the texts and the button.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; y++)
      drawn = image.pixelColor(image.width() / 2, y) != image.pixelColor(2, 2);
    EXPECT_TRUE(drawn);
  }
  EXPECT_GT(lightness[0], 200);
  EXPECT_LT(lightness[1], 80);
}

// The page's panels and the find bar, light and dark, drawn into
// apphost-pictures of the build folder (FW_BINARY_DIR) for a look: the open
// in-browser question, the alert after the renderer ended twice, the
// prompt with its empty field, and the window's find bar after a search
// that found nothing. The window is made without its web view.
TEST(PagePanelPictures, LightAndDark) {
  static int argc = 1;
  static char arg0[] = "app_apphost_test";
  static char* argv[] = {arg0, nullptr};
  QtWebEngineQuick::initialize();
  QGuiApplication app(argc, argv);
  const char* build = std::getenv("FW_BINARY_DIR");
  base::ScopedTempDir temp("panels-");
  const std::string dir = build != nullptr ? std::string(build) + "/apphost-pictures" : temp.path();
  QDir().mkpath(QString::fromStdString(dir));
  namespace W = app::strings::AppHost;
  namespace S = app::strings::SafariWindow;
  for (bool dark : {false, true}) {
    const std::string look = dark ? "-dark.png" : "-light.png";
    auto png = [&](const std::string& name) { return QString::fromStdString(dir + "/" + name + look); };
    const Alert ask{std::string(W::askOpenTitle), AskOpenLead("Notes", "https://example.org/")};
    EXPECT_EQ(AskAlert(ask, {std::string(W::cancel), std::string(W::openInBrowser)}, dark, png("panel-open-question")), 0);
    EXPECT_EQ(AskAlert({"Notes" + std::string(W::stoppedWorking), std::string(S::crashedLead)},
                       {std::string(S::reload), std::string(S::close)}, dark, png("panel-crash")),
              0);
    EXPECT_EQ(AskText({"Your name?", ""}, "", {std::string(W::ok), std::string(W::cancel)}, dark, png("panel-prompt")),
              std::string());

    QQmlEngine engine;
    SetUpWindowEngine(engine);
    QQmlComponent component(&engine);
    component.setData(kWindowQml, QUrl());
    std::unique_ptr<QObject> made(component.beginCreate(engine.rootContext()));
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    QVariantMap words;
    for (auto [key, text] : {std::pair{"findNone", S::findNone}, {"findNext", S::findNext}, {"findPrevious", S::findPrevious}})
      words.insert(key, Text(text));
    window->setProperty("appName", "Notes");
    window->setProperty("dark", dark);
    window->setProperty("words", words);
    component.completeCreate();
    window->resize(640, 200);
    window->show();
    QMetaObject::invokeMethod(window, "setFindBar", Q_ARG(QVariant, true));
    QObject* bar = window->findChild<QObject*>("findBar");
    ASSERT_NE(bar, nullptr);
    bar->setProperty("text", "zeta");
    bar->setProperty("status", Text(S::findNone));
    QElapsedTimer shown;
    shown.start();
    while (!window->isExposed() && shown.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(png("panel-find-bar"), "PNG"));
    EXPECT_EQ(image.pixelColor(2, 40).lightness() < 128, dark);
  }
}

}  // namespace
}  // namespace fernwick::apphost
