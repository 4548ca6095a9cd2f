// What fernwick-app hands to its Qt part. The executable links no Qt: the
// dynamic loader would bind Qt's libraries before main, ahead of the core's
// start. The Qt part is a module beside the executable, loaded once the
// core has been started, while the core starts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/alerts/alert.h"
#include "app/model/host_notice.h"
#include "app/qtloop/loop_hooks.h"

namespace fernwick::app::appmodel {
class AppModel;
}

namespace fernwick::app::entry {

inline constexpr const char* kQtModule = "fernwick-app-qt.so";
inline constexpr const char* kQtRun = "fernwick_app_run_qt";

struct QtSession {
  int argc = 0;
  char** argv = nullptr;
  qtloop::LoopHooks loop;
  // Readable when SIGINT or SIGTERM arrived; the Qt part drains it.
  int signalFd = -1;
  // A termination request: a signal, the session's end.
  std::function<void()> requestQuit;
  // The app model the windows show, where the app keeps its user defaults,
  // and whether the launch shows the welcome window.
  std::shared_ptr<appmodel::AppModel> model;
  std::string defaultsPath;
  bool showWelcome = false;

  // Given the Qt part's alert windows once they exist, and none before they
  // go.
  std::function<void(alerts::AlertWindows*)> alertWindows;

  // Set by the Qt part while its event loop runs, cleared when it ends.
  std::function<void(int)> exit;
  std::function<void(const std::string&)> openURL;
  std::function<void(const model::HostNotice&)> notice;
  // The app was opened again while it runs: the right window shows.
  std::function<void()> reopen;
  // Before a quit: the in-app web windows save their pages (false: the
  // person kept one open, and the app stays).
  std::function<void(std::function<void(bool)>)> flushWindows;
  // What came before the Qt part ran: it acts on them first. At most
  // kNoticesBefore notices are kept, the latest.
  static constexpr size_t kNoticesBefore = 16;
  std::optional<int> exitBefore;
  std::vector<std::string> urlsBefore;
  std::vector<model::HostNotice> noticesBefore;
};

// The Qt part's entry: runs Qt's event loop and returns its status.
using QtRunFunction = int (*)(QtSession*);

}  // namespace fernwick::app::entry
