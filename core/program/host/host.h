// The host: start-up in its fixed order, the main loop and the one ordered
// shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/program/app_state/app.h"

namespace fernwick::host {

// What the command line asks of the host.
struct HostFlags {
  bool no_tray = false;
  bool shell_stdin = false;
  bool autostart = false;
  int after_pid = 0;               // a process to wait for before starting
  std::vector<std::string> files;  // documents to open
  std::string open_dashboard;      // a dashboard page to open once running
};

// Runs the host to its end; gives the exit code.
int RunHost(const HostFlags& flags);

// Ends the process with 1 after "[fernwick] " + text on standard error (and
// a FAILED line under the desktop app).
[[noreturn]] void Fatal(hoststate::App& a, const std::string& text);

// Runs the ordered shutdown once; a second call waits for the first.
void Shutdown(hoststate::App& a);

// Bounds the shutdown: when it has not finished within the limit (a stuck
// site, task or connection), the process ends at once with 0 after a log
// line naming the stage it was in. Disarmed when destroyed.
class ShutdownWatch {
 public:
  ShutdownWatch(hoststate::App& a, std::chrono::steady_clock::duration limit);
  ~ShutdownWatch();
  ShutdownWatch(const ShutdownWatch&) = delete;
  ShutdownWatch& operator=(const ShutdownWatch&) = delete;
  // When the process ends unless the watch is gone first.
  std::chrono::steady_clock::time_point until() const { return until_; }

 private:
  hoststate::App& app_;
  const std::chrono::steady_clock::time_point until_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the rest is set
};

// After the shutdown: stops and joins the background tasks, ends the sites
// and the HTTP server and lets the instance lock go, all within the watch.
void FinishHost(hoststate::App& a, const ShutdownWatch& watch);

// Answers one instance command of a later launch or the command line.
std::string HandleInstanceCommand(hoststate::App& a, std::string_view line);

// Removes what the program set up for the person (login item); gives the
// exit code.
int RunUnregister();

}  // namespace fernwick::host
