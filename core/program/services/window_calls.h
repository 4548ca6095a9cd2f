// Calls of app windows to background services: a call frame whose power is
// "service:" and a service name, with the method "describe", "use" or
// "invoke". The caller is the calling app ("app:" and its install id),
// which must be the person's own and unchanged; the person is asked once
// whether it may call the service ("serviceCaller": deny, never,
// allow-file) through the app's one question slot, and the answer is kept
// in the service grants store.
#pragma once

#include <functional>

#include "core/apps/bridge/bridge.h"
#include "core/apps/powers/served.h"
#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"

namespace fernwick::svchost {

// Offers to fix the outside scripts of the calling app, whose window loaded
// them unpinned (on a task of its own).
using OfferScriptFixFn = std::function<void(const pageapps::Record& caller, const pageapps::Loaded& load)>;

// Registers the handler of "service:" powers on the bridge.
void RegisterServiceCalls(hoststate::App& a, appbridge::Bridge& bridge, OfferScriptFixFn offer_fix = nullptr);

}  // namespace fernwick::svchost
