// The restart into a staged update: the questions a restart needs (running
// work, unsaved edits, sync still sending), the flush of live sheets, the
// quiet and drain of writes, the hand-off of open sites, and the hand-over
// to the finishing supervisor (Apply), after which the core ends. Any
// failure reopens writes, clears the updating flag and leaves the running
// version serving; the person is told unless they called it off.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "core/updates/feed/waiting.h"
#include "lib/base/error.h"

namespace fernwick::host {

// The error text of a restart the person called off (never reported).
inline constexpr std::string_view kRestartCancelled = "the restart was cancelled";

// The update downloaded and staged for the next start, if any.
std::optional<update::Ready> StagedUpdate(hoststate::App& a);
// Runs the restart into version; apply hands over given the hand-off path.
// Gives an error when the restart did not happen.
base::Status RestartForUpdate(hoststate::App& a, const std::string& version,
                              const std::function<base::Status(const std::string& handoff)>& apply);
// Restarts into version staged at staged_path over install_path; a failure
// other than a cancel is reported to the person.
void ClickApplyUpdate(hoststate::App& a, const std::string& version, const std::string& staged_path,
                      const std::string& install_path);
// Logs the failure and tells the person the running version goes on.
void ReportRestartFailure(hoststate::App& a, const std::string& version, const base::Error& err);
// The update-now answer for version when an update is ready or staged
// ("accepted", the restart then runs on a task of its own), none when
// nothing is.
std::optional<std::string> ApplyStagedNow(hoststate::App& a, const std::string& version);

}  // namespace fernwick::host
