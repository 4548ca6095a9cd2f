// The handlers of the power "app" (window methods and the app's own
// document) and of the five small powers ("menu-bar", "clipboard",
// "shortcuts", "always-on-top", "notifications"), and their registration
// with the bridge.
//
// A window method or small power that passes its argument checks and its
// power check gets the go-ahead reply: the window carries it out itself.
// An allowed "menu-bar.set" that keeps the app running starts the window's
// menu-bar run; every other menu-bar call ends it, as do a new page load,
// the window's end, the withdrawal of "menu-bar" and the drop of what the
// app shows outside its window.
#pragma once

#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/call.h"
#include "core/apps/bridge/session.h"

namespace fernwick::windowpowers {

void AppPowerCall(appbridge::AppSession& s, const appbridge::CallContext& cc, appbridge::AppCall& call,
                  const pageapps::Frame& f);
void SmallPowerCall(appbridge::AppSession& s, const appbridge::CallContext& cc, appbridge::AppCall& call,
                    const pageapps::Frame& f);

// Starts and ends the window's menu-bar run (the shell state is told when
// one started or ended).
void StartMenuBarRun(appbridge::AppSession& s);
void EndMenuBarRun(appbridge::AppSession& s);

// Registers both handlers for their powers and the menu-bar run's hooks.
void Register(appbridge::Bridge& bridge);

}  // namespace fernwick::windowpowers
