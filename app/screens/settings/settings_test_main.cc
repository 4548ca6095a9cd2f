// The main of the settings screens' tests: one application object on the
// offscreen platform, the kit's, the model's and the settings' QML modules
// linked in.
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cstdlib>

Q_IMPORT_QML_PLUGIN(TesselPlugin)
Q_IMPORT_QML_PLUGIN(FernwickModelPlugin)
Q_IMPORT_QML_PLUGIN(FernwickSettingsPlugin)

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
