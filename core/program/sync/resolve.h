// The person's answers to what sync holds for them, handed to the live-room
// service: which side of a held conflict to keep (/sync/v1/resolve
// {"sessionId","path","keep"}) and whether to restore or delete the files a
// session held back from removal (/sync/v1/removal {"sessionId","choice"}).
// Both answer {"ok","error"}. Every refusal names the folder.
#pragma once

#include <optional>

#include "core/program/app_state/app.h"
#include "core/shell/planner/effect.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::hostsync {

// "conflict.resolve" with folder_id, path, conflict (the event id) and keep.
std::optional<shellapi::Refusal> ResolveConflict(hoststate::App& a, const appcore::Effect& e);
// "folder.resolveRemoval" with folder_id and choice.
std::optional<shellapi::Refusal> ResolveRemoval(hoststate::App& a, const appcore::Effect& e);

}  // namespace fernwick::hostsync
