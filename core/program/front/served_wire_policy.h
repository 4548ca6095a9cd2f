// The page helper bus policy of every served folder: AI editing is always
// offered, and each question goes to the program's own answer for that
// document, the same one a single-file site's hooks give; agent sessions
// are not run by this program.
#pragma once

#include "core/program/app_state/app.h"
#include "core/agents/bus/adapters.h"

namespace fernwick::host {

// The policy bound to a, for the served-folder host to hand each folder's bus.
wire::Policy ServedWirePolicy(hoststate::App& a);

}  // namespace fernwick::host
