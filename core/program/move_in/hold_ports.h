// Corvanta Local's old ports of folders moved in: each is held at the move's
// end and at every start, so an old bookmark's page navigation goes on to
// the folder's served address here; anything else gets the page for an
// address where nothing is open.
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "lib/http/request.h"

namespace fernwick::hostmove {

// Holds the port of every folder the receipt records as moved.
void HoldLocalPorts(hoststate::App& a);
// Holds port for the moved folder; whether a hold for a moved folder has it.
bool HoldLocalPort(hoststate::App& a, const std::string& folder_id, int port);
// Where a request on a held port goes: the folder's served address with the
// request's path and query, for an eligible navigation to a page.
std::optional<std::string> LocalPortTarget(hoststate::App& a, const std::string& folder_id, const http::Request& r);

}  // namespace fernwick::hostmove
