// The "ai" power of app windows in the running core: the AI editing
// settings, the AI tools service and the activity counts it reads.
#pragma once

#include "core/program/app_state/app.h"

namespace fernwick::appbridge {
class Bridge;
}

namespace fernwick::host {

// Registers the handler of power "ai" on bridge; its slots live as long as
// the handler.
void RegisterAIPower(hoststate::App& a, appbridge::Bridge& bridge);

}  // namespace fernwick::host
