// What the shell sees of services: a service's status with its last
// error, and the running-now entries of the services that run.
#pragma once

#include <string>
#include <utility>

#include "core/program/app_state/app.h"

namespace fernwick::svchost {

// The status the shell shows ("stopped" without a manager) and the last
// error (only for "failed" and "restarting").
std::pair<std::string, std::string> ServiceRunnerState(hoststate::App& a, const std::string& id);
// Mirrors the services that run or restart into the running-now list, each
// named after its app and stopped with "stopped" from there; entries of
// services that stopped go.
void SyncServiceRuns(hoststate::App& a);

}  // namespace fernwick::svchost
