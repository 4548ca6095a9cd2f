// The notice card on a real X server with a window manager (Xvfb and
// openbox of the test's own): where the window manager lets it sit, and that
// showing it leaves the keyboard focus where it was. Its main is the main of
// every X test of the shell.
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "app/screens/shell/import_plugins.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/x_testing.h"
#include "lib/base/process.h"
#include "lib/base/xvfb_testing.h"

namespace fernwick::app::screens {
namespace {

using NoticeCardOnX = testing::ShellRig;

TEST_F(NoticeCardOnX, SitsEighteenInAndTwelveDownAndLeavesTheFocusAlone) {
  windows->availableArea = nullptr;  // the screen's own
  QWindow other;
  other.resize(320, 200);
  other.show();
  other.requestActivate();
  ASSERT_TRUE(xWaitFor([&] { return QGuiApplication::focusWindow() == &other; }));
  ASSERT_TRUE(xWaitFor([&] { return xTool({"getactivewindow"}) == std::to_string(other.winId()); }));

  windows->showNoticeFallback({.id = "k1", .kind = model::HostNotice::Kind::keyStopped});
  QQuickWindow* card = windows->noticeCard();
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(xWaitFor([&] { return card->isExposed(); }));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  std::map<std::string, int> g;
  ASSERT_TRUE(xWaitFor([&] {
    g = xGeometry(card->winId());
    return g["WIDTH"] > 0 && g["X"] + g["WIDTH"] == area.x() + area.width() - 18 && g["Y"] == area.y() + 12;
  })) << "card at " << g["X"] << "," << g["Y"] << " " << g["WIDTH"] << "x" << g["HEIGHT"] << " in " << area.x() << ","
      << area.y() << " " << area.width() << "x" << area.height();
  // A moment for a window manager that would move the focus to do so.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(QGuiApplication::focusWindow(), &other);
  EXPECT_EQ(xTool({"getactivewindow"}), std::to_string(other.winId()));
}

}  // namespace
}  // namespace fernwick::app::screens

// Xvfb and openbox first, then the application on them. Started again with
// --app-window and an id, the program stands for that installed app: it
// shows one frameless 800 by 600 window at (300, 200) until it is ended.
int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--app-window") {
    QGuiApplication app(argc, argv);
    QWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(300, 200, 800, 600);
    window.show();
    return app.exec();
  }
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  base::XvfbDisplay display("1280x800x24");
  if (display.name().empty()) {
    std::fprintf(stderr, "%s\n", display.why().c_str());
    return 1;
  }
  fernwick::app::screens::xDisplay() = display.name();
  base::ProcessOptions wm;
  wm.argv = {"openbox", "--sm-disable"};
  wm.env = fernwick::app::screens::xTestEnv();
  wm.out = base::Stdio::kNull;
  wm.err = base::Stdio::kNull;
  auto openbox = base::Process::Start(wm);
  if (!openbox) {
    std::fprintf(stderr, "openbox could not be started: %s\n", openbox.error().message().c_str());
    return 1;
  }
  // The window manager runs once it answers for the desktops.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (fernwick::app::screens::xTool({"get_num_desktops"}).empty()) {
    if (std::chrono::steady_clock::now() > until) {
      std::fputs("openbox never managed the display\n", stderr);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  int status;
  {
    QGuiApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  (void)openbox->KillGroup(SIGTERM);
  return status;
}
