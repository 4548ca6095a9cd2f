#include "core/shell/planner/plan.h"

#include "core/shell/planner/classes.h"
#include "core/shell/planner/plan_steps.h"

namespace fernwick::appcore {

PlanResult Plan(const shellapi::Action& action, const Facts& facts) {
  using namespace steps;
  if (ClassOf(action.type, "") == kClassUnknown) return Refused("unknown-action");
  auto args = DecodeArgs(action.args);
  if (!args) return Refused("bad-arguments");
  const std::string_view type = action.type;
  for (auto step : {&Documents, &Folders, &Apps, &Settings}) {
    if (auto planned = step(type, *args, facts)) return std::move(*planned);
  }
  return Refused("unknown-action");
}

}  // namespace fernwick::appcore
