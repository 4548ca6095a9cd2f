// What the shell's tests on an X server of their own share: the display's
// name (set by the test program's main), the environment of the X tools,
// xdotool's answers and a bounded wait that runs Qt's events.
#pragma once

#include <QCoreApplication>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::app::screens {

inline std::string& xDisplay() {
  static std::string name;
  return name;
}

inline std::map<std::string, std::string> xTestEnv() {
  return {{"DISPLAY", xDisplay()}, {"PATH", "/usr/bin:/bin"}, {"HOME", std::getenv("HOME") ? std::getenv("HOME") : "/tmp"}};
}

// xdotool's answer, trimmed; empty when it failed.
inline std::string xTool(std::vector<std::string> args) {
  base::ProcessOptions o;
  o.argv = {"xdotool"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = xTestEnv();
  auto r = base::Run(o, "", std::chrono::seconds(20));
  if (!r || !r->status.ok()) return "";
  return std::string(base::TrimSpace(r->out));
}

// The window's place as the X server has it: X, Y, WIDTH, HEIGHT.
inline std::map<std::string, int> xGeometry(WId id) {
  std::map<std::string, int> out;
  for (std::string_view line : base::Split(xTool({"getwindowgeometry", "--shell", std::to_string(id)}), "\n")) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out[std::string(line.substr(0, eq))] = std::atoi(std::string(line.substr(eq + 1)).c_str());
  }
  return out;
}

// Runs Qt's events until pred holds, for at most 20 s of real time.
inline bool xWaitFor(const std::function<bool()>& pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred() && std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return pred();
}

}  // namespace fernwick::app::screens
