// The helper bus's part of a served page's meta facts: its handler mode,
// the run budget a page waits for and the helpers it may discover.
#include "core/served/live/live_front.h"
#include "core/agents/bus/core.h"

namespace fernwick::servedlive {

void LiveFront::AddWireFacts(const std::string& real_path, json::Object& facts) const {
  if (!cfg_.wire) return;
  auto [mode, helpers] = cfg_.wire->HelperDiscovery(real_path);
  if (!mode.empty()) facts.Set("wireMode", json::Value(mode));
  facts.Set("wireBudgetMs", json::Value(static_cast<long long>(wire::kWireBudgetMs)));
  if (helpers.empty()) return;
  facts.Set("helpers", wire::HelpersValue(helpers));
}

}  // namespace fernwick::servedlive
