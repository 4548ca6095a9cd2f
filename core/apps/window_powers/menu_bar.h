// The menu-bar run of one app window: while the window shows a menu-bar
// item that keeps the app running, the app is listed among the runs going on
// now (kind "menu-bar"), and stopping that run from the list asks the window
// to quit. A window has at most one such run.
//
// Thread-safe: the run's id is read and written under one lock; a run is
// registered while it is held (so two starts never register two runs) and
// ended after it is let go.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "core/apps/host/runs.h"
#include "core/apps/store/record.h"

namespace fernwick::windowpowers {

class MenuBarRun {
 public:
  MenuBarRun() = default;
  ~MenuBarRun() { Close(); }
  MenuBarRun(const MenuBarRun&) = delete;
  MenuBarRun& operator=(const MenuBarRun&) = delete;

  // Registers the run of record's app in runs, whose stop action is stop,
  // unless a run is going or the window has ended; whether one started.
  // REQUIRES: runs outlives the run.
  bool Start(appshost::Runs& runs, const pageapps::Record& record, std::function<void()> stop);
  // Ends the going run; whether there was one.
  bool End();
  // The window has ended: a going run ends and none starts any more;
  // whether one ended.
  bool Close();
  // The going run's id, "" when none.
  std::string id() const;

 private:
  mutable std::mutex mu_;
  appshost::Runs* runs_ = nullptr;  // guarded by mu_; where the going run is
  std::string id_;      // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace fernwick::windowpowers
