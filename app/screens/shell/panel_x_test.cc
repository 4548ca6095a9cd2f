// The tray's panel window on a real X server with a window manager (Xvfb
// of 1280x1024 and openbox of the test's own): where it sits for a click
// near either end of the screen, its rounded shape, that growing content
// keeps its top, that another window taking the focus closes it, and the
// ordinary window it is where no tray is.
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/sample/sample_data.h"
#include "app/screens/shell/import_plugins.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/status_item_controller.h"
#include "app/screens/shell/x_session_testing.h"
#include "app/tessel/palette.h"

namespace fernwick::app::screens {
namespace {

using testing::geometry;
using testing::waitFor;
using testing::xdotool;

class PanelOnX : public testing::ShellRig {
 protected:
  void SetUp() override {
    ShellRig::SetUp();
    windows->availableArea = nullptr;  // the screen's own
  }
  void TearDown() override {
    tray.reset();
    ShellRig::TearDown();
  }
  // The panel's frame once the X server has it where want says.
  std::map<std::string, int> placed(QQuickWindow* w, const std::function<bool(std::map<std::string, int>&)>& want) {
    std::map<std::string, int> g;
    EXPECT_TRUE(waitFor([&] {
      g = geometry(w->winId());
      return g["WIDTH"] > 0 && want(g);
    })) << "panel at " << g["X"] << "," << g["Y"] << " " << g["WIDTH"] << "x" << g["HEIGHT"];
    return g;
  }
  std::unique_ptr<StatusItemController> tray;
};

TEST_F(PanelOnX, SitsUnderThePointerEightInsideTheScreenAndGrowsDown) {
  tray = std::make_unique<StatusItemController>(rig.model, *windows, true);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(area.width(), 1280);
  tray->openPanel(QPoint(1270, area.y() + 20));
  QQuickWindow* w = tray->panel();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(waitFor([&] { return w->isExposed(); }));
  auto g = placed(w, [&](auto& g) { return g["X"] + g["WIDTH"] == 1280 - 8 && g["Y"] == area.y() + 26; });
  const int top = g["Y"], left = g["X"], height = g["HEIGHT"];

  // On the screen, its corners show what lies behind it (the window is
  // shaped, as no compositor runs); inside the edge it is its own colour.
  QScreen* screen = QGuiApplication::primaryScreen();
  QImage shot;
  const QColor light = tessel::paletteColor(false, "win"), dark = tessel::paletteColor(true, "win");
  const auto inside = [&] { return QColor(shot.pixel(4, 14)); };
  EXPECT_TRUE(waitFor([&] {
    shot = screen->grabWindow(0, left, top, g["WIDTH"], height).toImage();
    return inside() == light || inside() == dark;
  })) << "inside " << qUtf8Printable(inside().name());
  for (QPoint corner : {QPoint(0, 0), QPoint(g["WIDTH"] - 1, 0), QPoint(0, height - 1), QPoint(g["WIDTH"] - 1, height - 1)})
    EXPECT_NE(QColor(shot.pixel(corner)), inside()) << corner.x() << "," << corner.y();
  shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/panel-on-x.png"));  // for people to look at

  // More to show (five recent files): the same top and left, taller.
  push(app::sample::SampleData::fiveDocuments());
  placed(w, [&](auto& g) { return g["X"] == left && g["Y"] == top && g["HEIGHT"] > height; });

  tray->closePanel();
  tray->openPanel(QPoint(5, area.y() + 20));
  w = tray->panel();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(waitFor([&] { return w->isExposed(); }));
  placed(w, [&](auto& g) { return g["X"] == 8 && g["Y"] == area.y() + 26; });
}

TEST_F(PanelOnX, AnotherWindowTakingTheFocusClosesIt) {
  tray = std::make_unique<StatusItemController>(rig.model, *windows, true);
  tray->openPanel(QPoint(640, 20));
  QPointer<QQuickWindow> w = tray->panel();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(waitFor([&] { return w->isActive(); }));
  QWindow other;
  other.resize(320, 200);
  other.show();
  other.requestActivate();
  ASSERT_TRUE(waitFor([&] { return tray->panel() == nullptr; }));
  EXPECT_TRUE(w.isNull() || !w->isVisible());
}

TEST_F(PanelOnX, TheGearsMenuOpensOverThePanelWhichStaysOpen) {
  tray = std::make_unique<StatusItemController>(rig.model, *windows, true);
  tray->openPanel(QPoint(640, 20));
  QQuickWindow* w = tray->panel();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(waitFor([&] { return w->isActive(); }));
  QMetaObject::invokeMethod(w, "openMenu");
  QMenu* menu = nullptr;
  ASSERT_TRUE(waitFor([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible();
  }));
  EXPECT_EQ(menu->actions().back()->text(), "Quit Fernwick");
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(tray->panel(), w);
  menu->close();
}

TEST_F(PanelOnX, WithoutATrayThePanelIsTheWindowFernwick) {
  // No watcher on a bus and no tray on this display.
  EXPECT_FALSE(StatusItemController::trayAvailable());
  tray = std::make_unique<StatusItemController>(rig.model, *windows, false);
  ASSERT_TRUE(tray->reopen());
  QQuickWindow* w = tray->panel();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(waitFor([&] { return w->isExposed(); }));
  EXPECT_TRUE(waitFor([&] {
    for (std::string_view id : base::Split(xdotool({"search", "--onlyvisible", "--name", "^Fernwick$"}), "\n"))
      if (id == std::to_string(w->winId())) return true;
    return false;
  }));
}

}  // namespace
}  // namespace fernwick::app::screens

int main(int argc, char** argv) {
  return fernwick::app::screens::testing::RunTestsOnX<QApplication>(argc, argv, "1280x1024x24");
}
