#include "app/apphost/app_ui.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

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
  std::string dir = keep != nullptr ? keep : *base::MakeTempDir("alert-");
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

}  // namespace
}  // namespace fernwick::apphost
