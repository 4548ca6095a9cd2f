#include "core/program/sites/ai_edit.h"

#include "core/program/sites/tiers.h"

#include "core/system/config/config.h"
#include "core/program/app_state/app.h"
#include "core/program/sites/anchors.h"

namespace fernwick::flows {

using hoststate::App;

namespace {
// Without shared folders every page stands in the scope of its own machine.
const config::Scope kUnknownScope{"unknown", ""};
}  // namespace

std::pair<bool, bool> AIEditFor(App& a, const std::string& path) {
  config::Config& cfg = *a.rt->cfg;
  if (!cfg.AIEditEnabled()) return {false, false};
  if (TrustedCovers(a, path)) return {true, false};
  if (cfg.AIEditDocumentAllowed(path, kUnknownScope)) return {true, false};
  return {false, true};
}

bool AIEditFiles(App& a, const std::string& path) {
  return a.rt->cfg->AIEditEnabled() && a.tiers && a.tiers->AIEditFiles(path);
}

std::pair<std::string, std::map<std::string, std::vector<std::string>>> AIEditEngines(App& a) {
  auto [def, engines] = a.rt->cfg->AIEditEngines();
  std::map<std::string, std::vector<std::string>> out;
  if (engines) {
    for (auto& [name, words] : *engines) out[name] = words.value_or(std::vector<std::string>{});
  }
  return {def, out};
}

}  // namespace fernwick::flows
