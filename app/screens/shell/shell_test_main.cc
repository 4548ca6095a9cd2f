// The main of the shell's offscreen tests: one application object on the
// offscreen platform with the software renderer, whatever the environment
// says (so that every run draws the same pixels), the kit's and the
// shell's QML modules linked in.
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/screens/shell/import_plugins.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
