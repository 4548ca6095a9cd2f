// An app window of the app host library over a scripted link in place of
// the core, for the window's own side of its powers: apphost_driver loads
// the library on a test's X display; the test's launcher socket answers
// the hello with a launch of http://notes.localhost:<port>/notes.html,
// which a small server of the test serves, and approves every call
// natively; the page is driven over the web engine's remote debugging.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/process.h"
#include "lib/json/value.h"
#include "tests/apphost/devtools_page.h"

namespace fernwick::testing {

class ScriptedWindow {
 public:
  // dir: a folder of the test's own (home, socket, driver output); env:
  // entries for the window (DISPLAY, DBUS_SESSION_BUS_ADDRESS, ...).
  ScriptedWindow(std::string dir, std::vector<std::string> env);
  ~ScriptedWindow();

  // Starts the window on html (its <title> starting with lead) and connects
  // to its page: false when a step failed, with why.
  bool Open(const std::string& html, const std::string& lead, std::string* why);
  // The page's script value of expression (promises awaited).
  json::Value Eval(const std::string& expression);
  // Whether expression becomes true in the page (within 120 s).
  bool Until(const std::string& expression);
  // The reply of one message to the page bridge, awaited.
  json::Value Call(const std::string& message);
  // Writes one line to the window as the core would.
  bool Push(const std::string& line);
  // Whether the window process has ended (waits up to limit for it).
  bool Ended(std::chrono::seconds limit);
  // Connects to the page again (after a reload), once expression is true.
  bool Reconnect(const std::string& lead, const std::string& expression);
  // What the window wrote to the link after its hello.
  std::vector<std::string> Lines();
  const std::string& home() const { return home_; }

 private:
  void Serve();
  void Link();

  std::string dir_, home_, socket_, html_;
  std::vector<std::string> env_;
  int http_fd_ = -1, unix_fd_ = -1, port_ = 0, debug_port_ = 0;
  std::atomic<int> conn_{-1};
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::thread server_, link_;
  base::Process window_;
  std::unique_ptr<DevToolsPage> page_;
};

}  // namespace fernwick::testing
