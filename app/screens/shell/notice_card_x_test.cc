// The notice card on a real X server with a window manager (Xvfb and
// openbox of the test's own): where the window manager lets it sit, and that
// showing it leaves the keyboard focus where it was. Its main is the main of
// every X test of the shell.
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <string_view>

#include "app/screens/shell/import_plugins.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/x_session_testing.h"

namespace fernwick::app::screens {
namespace {

using testing::geometry;
using testing::waitFor;
using testing::xdotool;

using NoticeCardOnX = testing::ShellRig;

TEST_F(NoticeCardOnX, SitsEighteenInAndTwelveDownAndLeavesTheFocusAlone) {
  windows->availableArea = nullptr;  // the screen's own
  QWindow other;
  other.resize(320, 200);
  other.show();
  other.requestActivate();
  ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == &other; }));
  ASSERT_TRUE(waitFor([&] { return xdotool({"getactivewindow"}) == std::to_string(other.winId()); }));

  windows->showNoticeFallback({.id = "k1", .kind = model::HostNotice::Kind::keyStopped});
  QQuickWindow* card = windows->noticeCard();
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(waitFor([&] { return card->isExposed(); }));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  std::map<std::string, int> g;
  ASSERT_TRUE(waitFor([&] {
    g = geometry(card->winId());
    return g["WIDTH"] > 0 && g["X"] + g["WIDTH"] == area.x() + area.width() - 18 && g["Y"] == area.y() + 12;
  })) << "card at " << g["X"] << "," << g["Y"] << " " << g["WIDTH"] << "x" << g["HEIGHT"] << " in " << area.x() << ","
      << area.y() << " " << area.width() << "x" << area.height();
  // A moment for a window manager that would move the focus to do so.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(QGuiApplication::focusWindow(), &other);
  EXPECT_EQ(xdotool({"getactivewindow"}), std::to_string(other.winId()));
}

}  // namespace
}  // namespace fernwick::app::screens

// Started again with --app-window and an id, the program stands for that
// installed app: it shows one frameless 800 by 600 window at (300, 200)
// until it is ended. Otherwise Xvfb and openbox first, then the tests.
int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--app-window") {
    QGuiApplication app(argc, argv);
    QWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(300, 200, 800, 600);
    window.show();
    return app.exec();
  }
  return fernwick::app::screens::testing::RunTestsOnX<QGuiApplication>(argc, argv, "1280x800x24");
}
