// One effect as its handler receives it, and the handler's shape: what the
// dispatcher's table (effect_table.h) and every handler share.
#pragma once

#include <optional>

#include "core/shell/planner/effect.h"
#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/context.h"

namespace fernwick::host {

// One effect to carry out, with the action's context (read only by
// "sync.connect" and "host.setPort").
struct EffectCall {
  hoststate::App& a;
  const base::Context& ctx;
  const appcore::Effect& e;
};

// A handler: the effect's refusal, or none when it was carried out.
using EffectHandler = std::optional<shellapi::Refusal> (*)(const EffectCall& call);

}  // namespace fernwick::host
