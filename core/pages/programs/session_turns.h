// An agent-session turn between the page helper bus's records and the site
// hooks' own, which carry the same fields.
#pragma once

#include "core/agents/bus/adapters.h"
#include "core/pages/site/hooks.h"

namespace fernwick::server::programs {

server::SessionTurnRequest SiteTurnRequest(const wire::SessionTurnRequest& req);
wire::SessionTurnResult WireTurnResult(server::SessionTurnResult out);

}  // namespace fernwick::server::programs
