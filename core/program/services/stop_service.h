// Stopping one background service: its process, with a reason the calls
// it cuts off are answered with, and its power bridge.
#pragma once

#include <string>
#include <string_view>

#include "core/program/app_state/app.h"

namespace fernwick::svchost {

// Reasons a service's process is stopped for.
inline constexpr std::string_view kStopped = "stopped";
inline constexpr std::string_view kCodeChanged = "code_changed";
inline constexpr std::string_view kUninstalled = "uninstalled";
inline constexpr std::string_view kReplaced = "replaced";

// Stops one service's process with reason, and closes its power bridge;
// nothing when neither exists.
void StopServiceWorker(hoststate::App& a, const std::string& id, std::string_view reason);
// Closes id's power bridge, if it has one.
void TakeServiceBridge(hoststate::App& a, const std::string& id);

}  // namespace fernwick::svchost
