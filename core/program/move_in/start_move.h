// The move itself ("move.start"): each chosen folder of Corvanta Local made
// trusted and served here; a synced folder's session carried with its
// bookkeeping copied and proved, its sync-root marker rewritten; a folder
// that was only served has its marker set aside. Every folder's outcome is
// recorded in local-import.json, so that a rerun skips what is done and
// resumes what stopped part-way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::hostmove {

// Moves the roots named by ids (every root when empty). Refuses
// "nothing-to-move", "local-running", "failed", "not-allowed-now" or, when
// folders were tried and none moved, "nothing-moved".
std::optional<shellapi::Refusal> StartMove(hoststate::App& a, const std::vector<std::string>& ids);

}  // namespace fernwick::hostmove
