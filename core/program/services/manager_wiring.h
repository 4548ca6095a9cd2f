// The one service manager of the core: made the first time a service must
// run or be called, with the runtime the environment names and the
// callbacks through which services reach the core; closed with HTML file
// apps (stopping one service: stop_service.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/apps/headless/manager.h"
#include "core/program/app_state/app.h"
#include "core/program/services/stop_service.h"

namespace fernwick::svchost {

// The manager, made on first need; none without apps or a runtime (then
// "Headless services: <why>" is logged, and the next need tries again).
std::shared_ptr<svcrun::Manager> EnsureServiceManager(hoststate::App& a);
// Closes the manager (every service process stops) and every power bridge;
// a later need makes a new manager. Nothing without apps.
void CloseServiceManager(hoststate::App& a);
// The shutdown's close: as CloseServiceManager, and no manager is made
// after it.
void EndServices(hoststate::App& a);

}  // namespace fernwick::svchost
