// The notice card on a real X server with a window manager (Xvfb and
// openbox of the test's own): where the window manager lets it sit, and that
// showing it leaves the keyboard focus where it was.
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
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/base/xvfb_testing.h"

namespace fernwick::app::screens {
namespace {

std::string gDisplay;

std::map<std::string, std::string> xEnv() {
  return {{"DISPLAY", gDisplay}, {"PATH", "/usr/bin:/bin"}, {"HOME", std::getenv("HOME") ? std::getenv("HOME") : "/tmp"}};
}

// xdotool's answer, trimmed; empty when it failed.
std::string xdotool(std::vector<std::string> args) {
  base::ProcessOptions o;
  o.argv = {"xdotool"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = xEnv();
  auto r = base::Run(o, "", std::chrono::seconds(20));
  if (!r || !r->status.ok()) return "";
  return std::string(base::TrimSpace(r->out));
}

// The window's frame as the X server has it: X, Y, WIDTH, HEIGHT.
std::map<std::string, int> geometry(WId id) {
  std::map<std::string, int> out;
  for (std::string_view line : base::Split(xdotool({"getwindowgeometry", "--shell", std::to_string(id)}), "\n")) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out[std::string(line.substr(0, eq))] = std::atoi(std::string(line.substr(eq + 1)).c_str());
  }
  return out;
}

// Runs Qt's events until pred holds, for at most 20 s of real time.
bool waitFor(const std::function<bool()>& pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred() && std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return pred();
}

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

// Xvfb and openbox first, then the application on them.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  base::XvfbDisplay display("1280x800x24");
  if (display.name().empty()) {
    std::fprintf(stderr, "%s\n", display.why().c_str());
    return 1;
  }
  fernwick::app::screens::gDisplay = display.name();
  base::ProcessOptions wm;
  wm.argv = {"openbox", "--sm-disable"};
  wm.env = fernwick::app::screens::xEnv();
  wm.out = base::Stdio::kNull;
  wm.err = base::Stdio::kNull;
  auto openbox = base::Process::Start(wm);
  if (!openbox) {
    std::fprintf(stderr, "openbox could not be started: %s\n", openbox.error().message().c_str());
    return 1;
  }
  // The window manager runs once it answers for the desktops.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (fernwick::app::screens::xdotool({"get_num_desktops"}).empty()) {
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
