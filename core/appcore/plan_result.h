// What planning gives: the effects of an accepted action (exactly one), or
// the refusal.
#pragma once

#include <expected>
#include <vector>

#include "core/appcore/effect.h"
#include "core/shellapi/wire.h"

namespace fernwick::appcore {

using PlanResult = std::expected<std::vector<Effect>, shellapi::Refusal>;

}  // namespace fernwick::appcore
