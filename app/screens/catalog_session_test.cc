// A catalogue session in this process on the offscreen platform: a screen
// that reads the app model has its window's Model from the start, and a
// screen that does not load is an error naming it.
#include "app/screens/catalog_session.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickModelPlugin)
Q_IMPORT_QML_PLUGIN(FernwickShellPlugin)
Q_IMPORT_QML_PLUGIN(FernwickWebPlugin)
Q_IMPORT_QML_PLUGIN(FernwickFindPlugin)
Q_IMPORT_QML_PLUGIN(FernwickRequestPlugin)
Q_IMPORT_QML_PLUGIN(FernwickSettingsPlugin)
Q_IMPORT_QML_PLUGIN(FernwickAppsPlugin)
Q_IMPORT_QML_PLUGIN(FernwickWelcomePlugin)
Q_IMPORT_QML_PLUGIN(FernwickSyncPlugin)
Q_IMPORT_QML_PLUGIN(FernwickFoldersPlugin)

namespace fernwick::app::screens {
namespace {

TEST(CatalogSession, AScreenThatReadsTheModelHasItFromTheStart) {
  // A list view stands in for a screen: its `model` takes the window's Model.
  ScreenEntry entry{.id = "list", .module = "QtQuick", .type = "ListView", .width = 200, .height = 100};
  auto s = CatalogSession::Open(entry, model::Persona::fiveDocuments, false);
  ASSERT_TRUE(s) << s.error().message();
  auto* face = (*s)->screen()->property("model").value<QObject*>();
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->property("isSample").toBool());
  EXPECT_EQ((*s)->window()->title(), "list");
  // The sample host's clock moves only when the session moves it.
  QMetaObject::invokeMethod(face, "say", Q_ARG(QString, QStringLiteral("x")));
  EXPECT_EQ(face->property("note").value<QJSValue>().toString(), "x");
  (*s)->advance(5.5);
  EXPECT_EQ(face->property("note").value<QJSValue>().toString(), "x");
  (*s)->advance(0.5);
  EXPECT_TRUE(face->property("note").value<QJSValue>().isNull());
}

TEST(CatalogSession, AScreenThatDoesNotLoadIsAnError) {
  // An item has no `model` to take.
  ScreenEntry entry{.id = "plain", .module = "QtQuick", .type = "Item", .width = 200, .height = 100};
  auto s = CatalogSession::Open(entry, model::Persona::fiveDocuments, false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message().rfind("screen_catalog: the screen plain did not load", 0), 0u) << s.error().message();
  EXPECT_NE(s.error().message().find("model"), std::string::npos) << s.error().message();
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
