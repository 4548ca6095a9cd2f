// The planned effects of the shell core's actions carried out on the running
// host: quitting, a new port, opening documents, removing a read grant and
// the trusted-folder changes. The tray and the desktop app reach them through
// the state model's run hook.
#pragma once

#include <optional>

#include "core/appcore/plan.h"
#include "core/hoststate/app.h"
#include "core/shellapi/wire.h"
#include "lib/base/context.h"

namespace fernwick::host {

// Carries out one planned effect of an action; its refusal or nothing.
std::optional<shellapi::Refusal> RunEffect(hoststate::App& a, const base::Context& ctx, const appcore::Effect& e);

}  // namespace fernwick::host
