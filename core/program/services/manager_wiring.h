// The one service manager of the core: made the first time a service must
// run or be called, with the runtime the environment names and the
// callbacks through which services reach the core; closed with HTML file
// apps. Stopping one service ends its process and its power bridge.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/apps/headless/manager.h"
#include "core/program/app_state/app.h"

namespace fernwick::svchost {

// Reasons a service's process is stopped for.
inline constexpr std::string_view kStopped = "stopped";
inline constexpr std::string_view kCodeChanged = "code_changed";
inline constexpr std::string_view kUninstalled = "uninstalled";
inline constexpr std::string_view kReplaced = "replaced";

// The manager, made on first need; none without apps or a runtime (then
// "Headless services: <why>" is logged, and the next need tries again).
std::shared_ptr<svcrun::Manager> EnsureServiceManager(hoststate::App& a);
// Closes the manager (every service process stops) and every power bridge;
// a later need makes a new manager. Nothing without apps.
void CloseServiceManager(hoststate::App& a);
// The shutdown's close: as CloseServiceManager, and no manager is made
// after it.
void EndServices(hoststate::App& a);
// Stops one service's process with reason, and closes its power bridge;
// nothing when neither exists.
void StopServiceWorker(hoststate::App& a, const std::string& id, std::string_view reason);
// Closes id's power bridge, if it has one.
void TakeServiceBridge(hoststate::App& a, const std::string& id);

}  // namespace fernwick::svchost
