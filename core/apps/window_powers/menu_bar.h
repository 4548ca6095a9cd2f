// The menu-bar run of one app window: while the window shows a menu-bar
// item that keeps the app running, the app is listed among the runs going on
// now (kind "menu-bar"), and stopping that run from the list asks the window
// to quit. A window has at most one such run.
//
// Thread-safe: the run's id is read and written under one lock; the runs
// table is told outside it.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "core/apps/host/runs.h"
#include "core/apps/store/record.h"

namespace fernwick::windowpowers {

class MenuBarRun {
 public:
  explicit MenuBarRun(appshost::Runs& runs) : runs_(runs) {}
  ~MenuBarRun() { Close(); }
  MenuBarRun(const MenuBarRun&) = delete;
  MenuBarRun& operator=(const MenuBarRun&) = delete;

  // Registers the run of record's app, whose stop action is stop, unless a
  // run is going or the window has ended; whether one started.
  bool Start(const pageapps::Record& record, std::function<void()> stop);
  // Ends the going run; whether there was one.
  bool End();
  // The window has ended: a going run ends and none starts any more;
  // whether one ended.
  bool Close();
  // The going run's id, "" when none.
  std::string id() const;

 private:
  appshost::Runs& runs_;
  mutable std::mutex mu_;
  std::string id_;      // guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace fernwick::windowpowers
