// What the sync operations reach of the live-room service: the want rule of
// its runner, its process while it runs (for the sync key lines), and calls
// to its /sync/v1/ routes through the served-folder host's link.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "core/program/app_state/app.h"
#include "core/sync/service_program/line_process.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::hostsync {

// Starts or stops the service as it is wanted: while some folder is mounted,
// an account is held or a connect is in progress.
void WantService(hoststate::App& a);
// The service's process while its runner says "running"; null otherwise.
std::shared_ptr<servicerun::LineProcess> RunningService(hoststate::App& a);
// Asks for the service and waits (50 ms steps, up to limit) until it runs;
// null when it has nothing to run or does not come up.
std::shared_ptr<servicerun::LineProcess> StartServiceForSync(hoststate::App& a, std::chrono::milliseconds limit);
// Posts body to route within limit; the service link's errors, and its
// "service-unavailable" when the host has no link or it is detached.
base::Status CallService(hoststate::App& a, const base::Context& ctx, std::string_view route, const json::Value& body,
                         json::Value* answer, std::chrono::milliseconds limit);

}  // namespace fernwick::hostsync
