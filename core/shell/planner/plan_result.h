// What planning gives: the effects of an accepted action (exactly one), or
// the refusal.
#pragma once

#include <expected>
#include <vector>

#include "core/shell/planner/effect.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::appcore {

using PlanResult = std::expected<std::vector<Effect>, shellapi::Refusal>;

}  // namespace fernwick::appcore
