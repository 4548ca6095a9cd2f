// The files and full-access powers of app windows wired into the running
// core: the writes they make for apps noted and recorded, the notice of a
// first command after an edit, and the core's shutdown.
#pragma once

#include "core/apps/bridge/bridge.h"
#include "core/program/app_state/app.h"

namespace fernwick::host {

void RegisterFilePowers(hoststate::App& a, appbridge::Bridge& bridge);

}  // namespace fernwick::host
