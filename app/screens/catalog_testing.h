// What the screen catalogue program's tests share: the program as this
// build made it (SCREEN_CATALOG_BIN), run offscreen or on an X display,
// its output's lines, and its screenshots written beside it.
#pragma once

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "lib/base/xvfb_testing.h"

namespace fernwick::app::screens::catalog_testing {

// The program as this build made it, and its folder, where the screenshots
// are written for people to look at.
inline const std::string kCatalog = SCREEN_CATALOG_BIN;
inline std::string catalogDir() { return kCatalog.substr(0, kCatalog.rfind('/')); }

inline std::map<std::string, std::string> env(const std::string& display = "") {
  std::map<std::string, std::string> e{{"QT_QUICK_BACKEND", "software"},
                                       {"HOME", std::getenv("HOME") ? std::getenv("HOME") : "/tmp"},
                                       {"PATH", "/usr/bin:/bin"}};
  if (display.empty()) {
    e["QT_QPA_PLATFORM"] = "offscreen";
  } else {
    e["QT_QPA_PLATFORM"] = "xcb";
    e["DISPLAY"] = display;
  }
  return e;
}

inline base::Result<base::RunResult> catalog(std::vector<std::string> args, const std::string& display = "") {
  base::ProcessOptions o;
  o.argv = {kCatalog};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = env(display);
  return base::Run(o, "", std::chrono::minutes(2));
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  return out;
}

// The screen written as a PNG beside the program, light or dark, on the
// display, as stem + "-light.png" or "-dark.png"; a failed run fails the
// test and gives a null image.
inline QImage shotAs(const base::XvfbDisplay& display, const std::string& screen, const std::string& stem, bool dark,
                     std::string* file, const std::string& persona = "") {
  const std::string out = catalogDir() + "/" + stem + (dark ? "-dark.png" : "-light.png");
  *file = out;
  std::remove(out.c_str());
  std::vector<std::string> args{"--screen", screen, "--screenshot", out};
  if (dark) args.push_back("--dark");
  if (!persona.empty()) args.insert(args.end(), {"--persona", persona});
  auto run = catalog(args, display.name());
  EXPECT_TRUE(run.has_value()) << run.error().message();
  if (!run) return {};
  EXPECT_TRUE(run->status.ok()) << run->status.ToString() << "\n" << run->err;
  return QImage(QString::fromStdString(out));
}

// The same, named for the screen (and the persona, when there is one).
inline QImage shot(const base::XvfbDisplay& display, const std::string& screen, bool dark, std::string* file,
                   const std::string& persona = "") {
  return shotAs(display, screen, screen + (persona.empty() ? "" : "-" + persona), dark, file, persona);
}

inline bool holds(const std::vector<std::string>& all, const std::string& line) {
  return std::find(all.begin(), all.end(), line) != all.end();
}

}  // namespace fernwick::app::screens::catalog_testing
