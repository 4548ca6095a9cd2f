// The power calls of services (every power but the network fetch, which the
// manager makes itself): the manager hands them to the core here.
#pragma once

#include <string>

#include "core/apps/headless/service.h"
#include "core/program/app_state/app.h"
#include "lib/base/context.h"

namespace fernwick::svchost {

// Answers one power call of the service with this install id: "unavailable"
// without apps, "service_not_installed" when the app is gone.
svcrun::PowerReply HeadlessPowerCall(hoststate::App& a, const base::Context& ctx, const std::string& id,
                                     const svcrun::PowerCall& call);

}  // namespace fernwick::svchost
