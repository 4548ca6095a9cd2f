// The finishing supervisor (the previous program run with --finish-update):
// waits for the old process to exit, starts the new version from the
// installed path, and keeps it once it reports serving ("done"), or moves
// the previous program back ("rolledBack"; "rollbackFailed" when it cannot
// be moved, the previous program then run from where it waits), hands the
// open sites back to it and starts it again. Every step is logged to
// supervisor.log. A state older than two minutes, or dated in the future,
// is left alone. The supervisor holds supervisor.lock for its whole run; a
// run that ends without a verdict leaves it to the next start of the
// program (settle.h).
#pragma once

#include <string>

#include "core/updates/swap/watch.h"
#include "lib/base/error.h"

namespace fernwick::update {

// No error once the new version serves; else why not ("no update is
// applying", "update state <txid> is stale", "update to <v> rolled back:
// <reason>", or the state's read error).
base::Status FinishUpdate(const std::string& dir, SupervisorOptions o = {});

}  // namespace fernwick::update
