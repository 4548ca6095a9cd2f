// What the window manager asks of the in-app web windows, which live in a
// library of their own (they link the web engine, the window manager does
// not): open a core page in one (a new window, or one that already shows
// it), list them, move them all to a new core port and have them save
// before a quit.
#pragma once

#include <QWindow>

#include <functional>
#include <vector>

#include "lib/http/url.h"

namespace fernwick::app::screens {

class InAppWindows {
 public:
  virtual ~InAppWindows() = default;
  // Shows url, a core page at port, in a window: one that shows the
  // dashboard or the same document already, else a new one. present raises
  // the window.
  virtual void open(const http::URL& url, int port, bool present) = 0;
  // The open windows, oldest first.
  virtual std::vector<QWindow*> windows() const = 0;
  // Every window follows the core to port; true when at least one of them
  // shows the dashboard, which does not move by itself.
  virtual bool updateHostPort(int port) = 0;
  // Before the app quits: every window, oldest first and one at a time,
  // saves its page; one that cannot asks the person whether to quit
  // anyway. done(false) as soon as the person keeps one (the windows after
  // it are not asked), else done(true).
  virtual void flushBeforeQuit(std::function<void(bool)> done) = 0;
};

}  // namespace fernwick::app::screens
