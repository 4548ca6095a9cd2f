// What the shell's tests on a real X server share: an Xvfb of the test's
// own with openbox managing it, xdotool's view of its windows, and a main
// that starts them before the application object and the tests.
#pragma once

#include <QCoreApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/base/xvfb_testing.h"

namespace fernwick::app::screens::testing {

// The display the tests run on, once RunTestsOnX started it.
inline std::string& xDisplay() {
  static std::string name;
  return name;
}

inline std::map<std::string, std::string> xEnv() {
  return {{"DISPLAY", xDisplay()}, {"PATH", "/usr/bin:/bin"}, {"HOME", std::getenv("HOME") ? std::getenv("HOME") : "/tmp"}};
}

// xdotool's answer, trimmed; empty when it failed.
inline std::string xdotool(std::vector<std::string> args) {
  base::ProcessOptions o;
  o.argv = {"xdotool"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = xEnv();
  auto r = base::Run(o, "", std::chrono::seconds(20));
  if (!r || !r->status.ok()) return "";
  return std::string(base::TrimSpace(r->out));
}

// The window's frame as the X server has it: X, Y, WIDTH, HEIGHT.
inline std::map<std::string, int> geometry(WId id) {
  std::map<std::string, int> out;
  for (std::string_view line : base::Split(xdotool({"getwindowgeometry", "--shell", std::to_string(id)}), "\n")) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out[std::string(line.substr(0, eq))] = std::atoi(std::string(line.substr(eq + 1)).c_str());
  }
  return out;
}

// Runs Qt's events until pred holds, for at most 20 s of real time.
inline bool waitFor(const std::function<bool()>& pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred() && std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return pred();
}

// Xvfb of that geometry and openbox first, then an App (QGuiApplication,
// QApplication) on them with the xcb platform, then the tests.
template <class App>
int RunTestsOnX(int argc, char** argv, const std::string& screen) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  base::XvfbDisplay display(screen);
  if (display.name().empty()) {
    std::fprintf(stderr, "%s\n", display.why().c_str());
    return 1;
  }
  xDisplay() = display.name();
  base::ProcessOptions wm;
  wm.argv = {"openbox", "--sm-disable"};
  wm.env = xEnv();
  wm.out = base::Stdio::kNull;
  wm.err = base::Stdio::kNull;
  auto openbox = base::Process::Start(wm);
  if (!openbox) {
    std::fprintf(stderr, "openbox could not be started: %s\n", openbox.error().message().c_str());
    return 1;
  }
  // The window manager runs once it answers for the desktops.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (xdotool({"get_num_desktops"}).empty()) {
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
    App app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  (void)openbox->KillGroup(SIGTERM);
  return status;
}

}  // namespace fernwick::app::screens::testing
