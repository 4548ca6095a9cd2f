// A private X server for tests that drive real X tools. Xvfb picks a free
// display number itself (-displayfd) and writes it on a pipe, so tests run
// side by side never race for a number or share one another's display.
// Header-only: test programs include it; nothing in the product does.
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace base {

class XvfbDisplay {
 public:
  // Starts Xvfb with one screen of geometry ("WxHxDEPTH") and waits up to
  // a minute (a loaded machine) for its display number.
  explicit XvfbDisplay(const std::string& geometry = "1024x768x24") {
    ProcessOptions o;
    // -noreset: an X server resets when its last client goes, and a client
    // connecting meanwhile (a dialog starting while a test's xdotool has
    // just looked for it) cannot open the display.
    o.argv = {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", geometry};
    o.out = Stdio::kPipe;
    o.err = Stdio::kNull;
    auto p = Process::Start(o);
    if (!p) {
      why_ = "Xvfb could not be started: " + p.error().message();
      return;
    }
    proc_ = std::move(*p);
    std::string got;
    pollfd pfd{proc_.stdout_fd(), POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      if (::poll(&pfd, 1, 200) <= 0) continue;
      char buf[64];
      ssize_t n = ::read(proc_.stdout_fd(), buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    if (got.find('\n') != std::string::npos) {
      name_ = ":" + TrimSpace(got);
    } else {
      why_ = got.empty() && std::chrono::steady_clock::now() >= until ? "Xvfb told no display within a minute"
                                                                       : "Xvfb exited without serving a display";
    }
  }
  ~XvfbDisplay() {
    if (proc_.pid() <= 0 || proc_.Exited()) return;
    (void)proc_.KillGroup(SIGTERM);
    if (auto w = proc_.WaitFor(std::chrono::seconds(10)); !w || !*w) {
      (void)proc_.KillGroup(SIGKILL);
      (void)proc_.Wait();
    }
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N", or empty when no display could be started.
  const std::string& name() const { return name_; }
  // Why there is no display (empty when there is one).
  const std::string& why() const { return why_; }

 private:
  Process proc_;
  std::string name_;
  std::string why_;
};

}  // namespace base
