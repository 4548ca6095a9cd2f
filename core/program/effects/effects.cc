#include "core/program/effects/effects.h"

#include "core/program/effects/effect_table.h"
#include "core/program/front/upgrade.h"

namespace fernwick::host {

std::optional<shellapi::Refusal> RunEffect(hoststate::App& a, const base::Context& ctx, const appcore::Effect& e) {
  if (auto held = RefuseWhileUpdateJudged(a, e.type)) return held;
  return Dispatch(EffectTable(), EffectCall{a, ctx, e});
}

}  // namespace fernwick::host
