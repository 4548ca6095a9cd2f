// The restart into a staged update: writes are quieted and drained, the
// hand-off of open sites is written, and the update is handed to the
// finishing supervisor (Apply), after which the core ends. Any failure
// reopens writes, clears the updating flag and leaves the running version
// serving.
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "core/updates/feed/waiting.h"
#include "lib/base/error.h"

namespace fernwick::host {

// Why this core does not update itself ("" when it may): it runs without
// its tray, no feed key is built in, or its install folder is not writable.
std::string SelfUpdateOff(hoststate::App& a);
// The update downloaded and staged for the next start, if any.
std::optional<update::Ready> StagedUpdate(hoststate::App& a);
// Restarts into ready; gives an error (the restart then did not happen).
base::Status RestartForUpdate(hoststate::App& a, const update::Ready& ready);
// The update-now answer for version when an update is staged ("accepted",
// the restart then runs on a task of its own), none when nothing is.
std::optional<std::string> ApplyStagedNow(hoststate::App& a, const std::string& version);

}  // namespace fernwick::host
