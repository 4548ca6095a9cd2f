// The request panel on a real X server with a window manager (Xvfb and
// openbox of the test's own, from notice_card_x_test.cc's main): over the
// window of the installed app that asked, else centred in the available
// area. The asking app is this test program started again with
// --app-window and an app id, which shows one frameless window.
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/model/host_snapshot.h"
#include "app/screens/shell/asking_window.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/x_session_testing.h"
#include "lib/base/process.h"

namespace fernwick::app::screens {
namespace {

// An app id of this run's own: other programs on this computer may stand
// for apps too.
const std::string kApp = [] {
  char id[17];
  std::snprintf(id, sizeof id, "%08x%08x", static_cast<unsigned>(::getpid()),
                static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return std::string(id);
}();

using model::HostSnapshot;
using model::ProgramRequest;
using model::WaitingItem;
using RequestPanelOnX = testing::ShellRig;

HostSnapshot appAsking() {
  HostSnapshot s;
  s.requests.resize(1);
  ProgramRequest& r = s.requests[0];
  r.id = "r1";
  r.kind = ProgramRequest::Kind::appPower;
  r.document = "/h/u/a.html";
  r.program = kApp;
  r.revision = 1;
  r.answers = {"deny", "allow"};
  s.waiting = {{.id = "w-r1", .kind = WaitingItem::Kind::programRequest, .title = "t", .subjectID = "r1"}};
  return s;
}

TEST_F(RequestPanelOnX, LiesOverTheAskingAppsWindowElseCentred) {
  windows->availableArea = nullptr;  // the screen's own
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  base::ProcessOptions o;
  o.argv = {std::string(self, static_cast<size_t>(n)), "--app-window", kApp};
  std::map<std::string, std::string> env = testing::xEnv();
  env["QT_QPA_PLATFORM"] = "xcb";
  o.env = env;
  auto app = base::Process::Start(o);
  ASSERT_TRUE(app.has_value()) << app.error().message();
  ASSERT_EQ(AppWindowProcesses(kApp), std::set<int64_t>{app->pid()});

  // The app's window as the X server has it, once it is mapped at its place.
  std::map<std::string, int> asked;
  ASSERT_TRUE(testing::waitFor([&] {
    const std::string id = testing::xdotool({"search", "--onlyvisible", "--pid", std::to_string(app->pid())});
    if (id.empty() || id.find('\n') != std::string::npos) return false;
    asked = testing::geometry(std::stoull(id));
    return asked["WIDTH"] == 800 && asked["HEIGHT"] == 600;
  }));

  push(appAsking());
  windows->showRequest(appAsking().waiting[0]);
  QQuickWindow* panel = windows->requestPanel();
  ASSERT_NE(panel, nullptr);
  // Where the panel was put: the window manager places its frame at the
  // position asked for, around the panel's own size.
  std::map<std::string, int> g;
  auto placedAt = [&](double midX, double top) {
    g = testing::geometry(panel->winId());
    const QMargins m = panel->frameMargins();
    g["X"] -= m.left();
    g["Y"] -= m.top();
    return panel->isExposed() && g["WIDTH"] > 0 && std::abs(g["X"] + g["WIDTH"] / 2.0 - midX) <= 1 &&
           std::abs(g["Y"] - top) <= 1;
  };
  EXPECT_TRUE(testing::waitFor([&] { return placedAt(asked["X"] + 400, asked["Y"] + 6); }))
      << "panel at " << g["X"] << "," << g["Y"] << " " << g["WIDTH"] << "x" << g["HEIGHT"] << " over " << asked["X"]
      << "," << asked["Y"];

  // Without the app's window: centred in the available area.
  ASSERT_TRUE(app->Signal(SIGKILL).has_value());
  (void)app->Wait();
  panel->close();
  testing::waitFor([&] { return !windows->requestPanel(); });
  push(appAsking());
  windows->showRequest(appAsking().waiting[0]);
  panel = windows->requestPanel();
  ASSERT_NE(panel, nullptr);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(testing::waitFor([&] {
    return placedAt(area.x() + area.width() / 2.0, std::round(area.y() + (area.height() - panel->height()) / 2.0));
  })) << "panel at " << g["X"] << "," << g["Y"] << " " << g["WIDTH"] << "x" << g["HEIGHT"];
}

}  // namespace
}  // namespace fernwick::app::screens
