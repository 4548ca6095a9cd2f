// The preferences the shell core shows, read from the settings.
#pragma once

#include "core/shell/planner/facts.h"
#include "core/program/app_state/app.h"

namespace fernwick::host {

// The preferences of the settings now, with one AI edit tool row per
// built-in engine and custom command (found when its program is on PATH).
appcore::Preferences PreferenceFacts(hoststate::App& a);

}  // namespace fernwick::host
