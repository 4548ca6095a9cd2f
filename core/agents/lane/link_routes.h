// The lane's binding and turn routes over a host that may offer
// BindingHost and TurnHost.
#pragma once

#include "core/agents/lane/lane.h"
#include "core/agents/lane/replay.h"
#include "core/agents/lane/route.h"
#include "lib/http/request.h"

namespace fernwick::agentlane {

// The answer of a bindings, binding or turn route (the method checked).
Answer ServeLinkRoute(Host& host, http::Request& r, const Route& route);

}  // namespace fernwick::agentlane
