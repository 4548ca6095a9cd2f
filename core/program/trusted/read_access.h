// Read-access grants as the desktop app sees them: one row per folder a
// person granted a page's site (live, or kept for a site that waits to be
// restored), with a stable id, and the removal of one grant by that id.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/shell/planner/plan.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::hoststate {
struct App;
}

namespace fernwick::flows {


// The rows, sorted by folder, then id.
std::vector<appcore::ReadAccess> ReadAccessFacts(hoststate::App& a);
// Carries out "readAccess.remove": revokes the live grant with that id, or
// forgets the kept one; an id that matches nothing is no refusal.
std::optional<shellapi::Refusal> RemoveReadAccess(hoststate::App& a, const std::string& id);

}  // namespace fernwick::flows
