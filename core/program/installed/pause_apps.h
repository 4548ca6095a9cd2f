// The person's switch for HTML file apps: turned off, the background
// services stop and every open app window is asked to quit at once; a
// window still open after kStayedOpenWait (while apps stayed off) is logged,
// its commands end "apps-off" and it loses what it shows outside its
// window. Turned on again, the person's own services that keep running
// start (unless a code change waits for an answer); windows open when the
// person opens their apps.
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
// Starts, each on a task of its own, the services that keep running.
void ResumePageApps(hoststate::App& a);

}  // namespace fernwick::installed
