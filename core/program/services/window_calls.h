// Calls of app windows to background services: a call frame whose power is
// "service:" and a service name, with the method "describe", "use" or
// "invoke". The caller is the calling app ("app:" and its install id),
// which must be the person's own and unchanged; the person is asked once
// whether it may call the service ("serviceCaller": deny, never,
// allow-file) through the app's one question slot, and the answer is kept
// in the service grants store.
#pragma once

#include "core/apps/bridge/bridge.h"
#include "core/program/app_state/app.h"

namespace fernwick::svchost {

// Registers the handler of "service:" powers on the bridge.
void RegisterServiceCalls(hoststate::App& a, appbridge::Bridge& bridge);

}  // namespace fernwick::svchost
