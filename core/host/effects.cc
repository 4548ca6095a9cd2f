#include "core/host/effects.h"

#include "core/host/effect_table.h"
#include "core/host/upgrade.h"

namespace fernwick::host {

std::optional<shellapi::Refusal> RunEffect(hoststate::App& a, const base::Context& ctx, const appcore::Effect& e) {
  if (auto held = RefuseWhileUpdateJudged(a, e.type)) return held;
  return Dispatch(EffectTable(), EffectCall{a, ctx, e});
}

}  // namespace fernwick::host
