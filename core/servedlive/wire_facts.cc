// The helper bus's part of a served page's meta facts: its handler mode,
// the run budget a page waits for and the helpers it may discover.
#include "core/servedlive/live_front.h"
#include "core/wire/core.h"

namespace fernwick::servedlive {

namespace {
constexpr int64_t kWireBudgetMs = 300000;
}  // namespace

void LiveFront::AddWireFacts(const std::string& real_path, json::Object& facts) const {
  if (!cfg_.wire) return;
  auto [mode, helpers] = cfg_.wire->HelperDiscovery(real_path);
  if (!mode.empty()) facts.Set("wireMode", json::Value(mode));
  facts.Set("wireBudgetMs", json::Value(static_cast<long long>(kWireBudgetMs)));
  if (helpers.empty()) return;
  json::Array list;
  for (const wire::HelperMeta& h : helpers) {
    json::Object o;
    o.Set("name", json::Value(h.name));
    o.Set("state", json::Value(h.state));
    if (h.sessions) o.Set("sessions", json::Value(true));
    list.push_back(json::Value(std::move(o)));
  }
  facts.Set("helpers", json::Value(std::move(list)));
}

}  // namespace fernwick::servedlive
