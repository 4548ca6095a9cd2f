// The person's switch for HTML file apps: turned off, every open app window
// is asked to quit at once; a window still open after kStayedOpenWait (while
// apps stayed off) is logged and loses what it shows outside its window.
#pragma once

#include <chrono>

#include "core/program/app_state/app.h"
#include "lib/base/context.h"

namespace fernwick::installed {

inline constexpr std::chrono::seconds kStayedOpenWait{60};

// Runs to its end or until stop (the caller starts it on a task of its
// own).
void PausePageApps(hoststate::App& a, const base::Context& stop, std::chrono::milliseconds wait = kStayedOpenWait);
// Ends what a window that did not close may still do.
void StopStayedOpenApp(hoststate::App& a, const std::string& id);

}  // namespace fernwick::installed
