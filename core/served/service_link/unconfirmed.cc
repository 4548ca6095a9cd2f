#include "core/served/service_link/unconfirmed.h"

#include <algorithm>

namespace fernwick::servicelink {

bool UnconfirmedSet::Mark(const std::string& path, const std::string& root, const std::string& name) {
  std::lock_guard lk(mu_);
  return paths_.try_emplace(path, UnconfirmedEntry{root, name}).second;
}

void UnconfirmedSet::Lift(const std::string& path) {
  std::lock_guard lk(mu_);
  paths_.erase(path);
}

bool UnconfirmedSet::Has(const std::string& path) const {
  std::lock_guard lk(mu_);
  return paths_.contains(path);
}

std::vector<UnconfirmedEntry> UnconfirmedSet::List() const {
  std::vector<UnconfirmedEntry> out;
  {
    std::lock_guard lk(mu_);
    out.reserve(paths_.size());
    for (const auto& [path, e] : paths_) out.push_back(e);
  }
  std::sort(out.begin(), out.end(), [](const UnconfirmedEntry& a, const UnconfirmedEntry& b) {
    return a.Root != b.Root ? a.Root < b.Root : a.Name < b.Name;
  });
  return out;
}

size_t UnconfirmedSet::Size() const {
  std::lock_guard lk(mu_);
  return paths_.size();
}

}  // namespace fernwick::servicelink
