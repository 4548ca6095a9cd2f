#include "core/program/front/effect_support.h"

#include "core/shell/planner/refusals.h"
#include "core/system/opener/browser.h"
#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"

namespace fernwick::host {

shellapi::Refusal EffectRefusal(hoststate::App& a, std::string_view code, const std::string& subject,
                                const std::string& field) {
  shellapi::Refusal r = appcore::Refuse(code, a.rt->core ? a.rt->core->OS() : "linux");
  r.subject_id = subject;
  r.field = field;
  return r;
}

void MarkChanged(hoststate::App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

std::optional<shellapi::Refusal> StoreAndSave(hoststate::App& a, std::string_view reason,
                                              const std::function<void()>& store, const std::function<void()>& undo) {
  store();
  base::Status saved = a.rt->cfg->Save();
  MarkChanged(a);
  if (saved) return std::nullopt;
  a.Logf("Could not save config after {}: {}", reason, saved.error().message());
  undo();
  return EffectRefusal(a, "failed");
}

base::Status RevealPath(hoststate::App& a, const std::string& path) {
  return a.rt->reveal ? a.rt->reveal(path) : browser::Reveal(path);
}

}  // namespace fernwick::host
