#include "core/apps/host/runs.h"

#include <algorithm>

#include "core/apps/store/ids.h"

namespace fernwick::appshost {

std::string Runs::Add(Run r) {
  r.id = pageapps::NewID();
  if (r.started == std::chrono::system_clock::time_point{}) r.started = std::chrono::system_clock::now();
  std::lock_guard lk(mu_);
  const std::string id = r.id;
  runs_[id] = {added_++, std::move(r)};
  return id;
}

void Runs::End(const std::string& id) {
  std::lock_guard lk(mu_);
  runs_.erase(id);
}

void Runs::Rename(const std::string& id, const std::string& app_name) {
  std::lock_guard lk(mu_);
  if (auto it = runs_.find(id); it != runs_.end()) it->second.second.app_name = app_name;
}

std::vector<Run> Runs::Now() const {
  std::vector<std::pair<uint64_t, Run>> all;
  {
    std::lock_guard lk(mu_);
    all.reserve(runs_.size());
    for (const auto& [id, entry] : runs_) all.push_back(entry);
  }
  std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
    if (x.second.started != y.second.started) return x.second.started < y.second.started;
    return x.first < y.first;
  });
  std::vector<Run> out;
  out.reserve(all.size());
  for (auto& [order, run] : all) out.push_back(std::move(run));
  return out;
}

std::optional<Run> Runs::Find(const std::string& id) const {
  std::lock_guard lk(mu_);
  auto it = runs_.find(id);
  if (it == runs_.end()) return std::nullopt;
  return it->second.second;
}

}  // namespace fernwick::appshost
