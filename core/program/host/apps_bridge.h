// The bridge of app windows in the running core: what it reads of the
// core (settings, stores, the question registry, activity logs) and the
// power handlers registered on it.
#pragma once

#include "core/program/app_state/app.h"

namespace fernwick::host {

// Makes a.bridge over a.apps and hands its sessions to the app windows.
// REQUIRES: a.apps and a.questions made, the windows not yet started.
void StartAppBridge(hoststate::App& a);

}  // namespace fernwick::host
