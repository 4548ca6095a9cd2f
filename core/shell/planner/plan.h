// Planning an action: whether it may run now against one gathered set of
// facts, and the one effect that carries it out, or the refusal. The frame
// is the same for every type: the type must be known ("unknown-action"),
// the arguments must decode ("bad-arguments" without a field), then the
// type's own checks run in order and the first that fails decides. Checks
// compare exactly unless a step says otherwise; lookups take the first
// matching fact in list order (held conflicts take the last).
//
// Refusals carry the code and, where a step names them, the field and the
// subject; their text is left to RefusalMessage, except a folder rule's
// reason, which brings its own sentence.
#pragma once

#include "core/shell/planner/facts.h"
#include "core/shell/planner/plan_result.h"

namespace fernwick::appcore {

// One effect of action's type, or the refusal. Pure: reads its two inputs
// only (never the action's id).
PlanResult Plan(const shellapi::Action& action, const Facts& facts);

}  // namespace fernwick::appcore
