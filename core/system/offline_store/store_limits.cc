// Eviction by age and by total size, and changes of limits and policy.
#include <algorithm>
#include <tuple>
#include <vector>

#include "core/system/offline_store/store.h"

namespace fernwick::mirror {

void Store::EnforceLocked() {
  const SysTime now = Now();
  if (limits_.MaxAge.count() > 0 && (last_sweep_ == SysTime{} || now - last_sweep_ >= std::chrono::hours(1))) {
    last_sweep_ = now;
    std::vector<std::pair<std::string, std::string>> old;
    for (const auto& [origin, idx] : indexes_) {
      for (const auto& [key, e] : idx.entries) {
        if (now - e.UsedAt > limits_.MaxAge) old.emplace_back(origin, key);
      }
    }
    for (const auto& [origin, key] : old) RemoveLocked(origin, key);
  }
  if (limits_.Total <= 0 || total_ <= limits_.Total) return;
  std::vector<std::tuple<SysTime, std::string, std::string>> ranked;
  ranked.reserve(static_cast<size_t>(entries_));
  for (const auto& [origin, idx] : indexes_) {
    for (const auto& [key, e] : idx.entries) ranked.emplace_back(e.UsedAt, origin, key);
  }
  std::sort(ranked.begin(), ranked.end(),
            [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  for (const auto& [used, origin, key] : ranked) {
    if (total_ <= limits_.Total) break;
    RemoveLocked(origin, key);
  }
}

void Store::SetLimitsLocked(Limits l) {
  limits_ = l;
  policy_.limits = l;
  if (l.PerFile > 0) {
    std::vector<std::pair<std::string, std::string>> big;
    for (const auto& [origin, idx] : indexes_) {
      for (const auto& [key, e] : idx.entries) {
        if (e.Size > l.PerFile) big.emplace_back(origin, key);
      }
    }
    for (const auto& [origin, key] : big) RemoveLocked(origin, key);
  }
  last_sweep_ = SysTime{};
  EnforceLocked();
}

void Store::SetLimits(Limits l) {
  std::lock_guard lk(mu_);
  SetLimitsLocked(l);
}

void Store::SetPolicy(Policy p) {
  std::lock_guard lk(mu_);
  policy_ = p;
  std::vector<std::pair<std::string, std::string>> refused;
  for (const auto& [origin, idx] : indexes_) {
    for (const auto& [key, e] : idx.entries) {
      if (!p.AllowsType(e.Type)) refused.emplace_back(origin, key);
    }
  }
  for (const auto& [origin, key] : refused) RemoveLocked(origin, key);
  SetLimitsLocked(p.limits);
}

Policy Store::policy() {
  std::lock_guard lk(mu_);
  return policy_;
}

Limits Store::limits() {
  std::lock_guard lk(mu_);
  return limits_;
}

}  // namespace fernwick::mirror
