// The planned effects of the shell core's actions carried out on the running
// host, through the one dispatcher of effect_table.h. The tray, the desktop
// app and the dashboard reach it through the state model's run hook.
#pragma once

#include <optional>

#include "core/shell/planner/plan.h"
#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/context.h"

namespace fernwick::host {

// Carries out one planned effect of an action; its refusal or nothing.
std::optional<shellapi::Refusal> RunEffect(hoststate::App& a, const base::Context& ctx, const appcore::Effect& e);

}  // namespace fernwick::host
