#include "core/program/effects/ai_edit_settings.h"

#include <algorithm>

#include "core/agents/ai_edit/editing_tools.h"
#include "core/system/config/config.h"
#include "lib/base/strings.h"
#include "core/program/shell_side/dashboard_grants.h"
#include "core/program/front/effect_support.h"
#include "core/program/effects/preference_facts.h"

namespace fernwick::host {

namespace {

// The value under key of map, or none.
std::optional<std::string> Under(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<shellapi::Refusal> SetAIEditModel(const EffectCall& c) {
  config::Config& cfg = *c.a.rt->cfg;
  const std::optional<std::string> before = Under(cfg.AIEditModels(), c.e.tool);
  const std::optional<std::string> effort = Under(cfg.AIEditEfforts(), c.e.tool);
  if (auto st = cfg.SetAIEditModel(c.e.tool, c.e.model); !st) {
    return EffectRefusal(c.a, "bad-arguments", "", "model");
  }
  // An effort the new model does not offer would be sent to an agent that
  // refuses it: it is cleared (a model without a list of its own keeps it).
  bool cleared = false;
  if (effort && !effort->empty()) {
    const std::vector<std::string> offered = aiedit::EffortsForModel(c.e.tool, base::TrimSpace(c.e.model));
    if (!offered.empty() && std::find(offered.begin(), offered.end(), *effort) == offered.end()) {
      cfg.SetAIEditEffort(c.e.tool, "");
      cleared = true;
    }
  }
  return StoreAndSave(
      c.a, "AI editing model", [] {},
      [&] {
        (void)cfg.SetAIEditModel(c.e.tool, before.value_or(""));
        if (cleared) cfg.SetAIEditEffort(c.e.tool, *effort);
      });
}

std::optional<shellapi::Refusal> SetAIEditEffort(const EffectCall& c) {
  config::Config& cfg = *c.a.rt->cfg;
  const std::optional<std::string> before = Under(cfg.AIEditEfforts(), c.e.tool);
  return StoreAndSave(
      c.a, "AI editing effort", [&] { cfg.SetAIEditEffort(c.e.tool, c.e.effort); },
      [&] { cfg.SetAIEditEffort(c.e.tool, before.value_or("")); });
}

std::optional<shellapi::Refusal> SetAIEditCustom(const EffectCall& c) {
  auto words = desktop::CustomCommand(c.a, c.e.command);
  if (!words) return words.error();
  config::Config& cfg = *c.a.rt->cfg;
  const std::string default_before = cfg.AIEditEngines().first;
  std::optional<std::vector<std::string>> engine_before;
  return StoreAndSave(
      c.a, "AI editing custom command",
      [&] {
        engine_before = cfg.SetAIEditEngine("custom", *words);
        cfg.SetAIEditDefault("custom");
      },
      [&] {
        cfg.SetAIEditEngine("custom", engine_before);
        cfg.SetAIEditDefault(default_before);
      });
}

std::optional<shellapi::Refusal> SetAIEditToolPreference(hoststate::App& a, const json::Value& value) {
  if (!value.IsString()) return EffectRefusal(a, "bad-arguments", "", "value");
  const std::string& id = value.string();
  bool found = false;
  for (const appcore::AIEditTool& t : PreferenceFacts(a).ai_edit_tools) found = found || (t.id == id && t.found);
  if (!found) return EffectRefusal(a, "no-such-tool", "", "value");
  config::Config& cfg = *a.rt->cfg;
  const std::string before = cfg.AIEditEngines().first;
  return StoreAndSave(a, "AI editing tool", [&] { cfg.SetAIEditDefault(id); }, [&] { cfg.SetAIEditDefault(before); });
}

}  // namespace fernwick::host
