// The power calls of services (every power but the network fetch, which the
// manager makes itself): the manager hands them to the core here.
#pragma once

#include <memory>
#include <string>

#include "core/apps/headless/service.h"
#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"
#include "lib/base/context.h"

namespace fernwick::svchost {

class ServicePowerBridge;

// The live bridge of the service for its file's code identity now, or a
// new one (replacing, and closing, one made for other code).
base::Result<std::shared_ptr<ServicePowerBridge>> ServiceBridgeFor(hoststate::App& a, const pageapps::Record& r);
// Answers one power call of the service with this install id: "unavailable"
// without apps, "service_not_installed" when the app is gone.
svcrun::PowerReply HeadlessPowerCall(hoststate::App& a, const base::Context& ctx, const std::string& id,
                                     const svcrun::PowerCall& call);

}  // namespace fernwick::svchost
