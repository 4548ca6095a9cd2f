#include "core/program/services/services.h"

namespace fernwick::svchost {

std::shared_ptr<svcrun::Manager> Services::Manager() const {
  std::lock_guard lock(mgr_mu_);
  return mgr_;
}

std::shared_ptr<svcrun::Manager> Services::EnsureManager(
    const std::function<std::shared_ptr<svcrun::Manager>()>& make) {
  std::lock_guard lock(mgr_mu_);
  if (!mgr_ && !ended_) mgr_ = make();
  return mgr_;
}

std::shared_ptr<svcrun::Manager> Services::TakeManager(bool for_good) {
  std::lock_guard lock(mgr_mu_);
  ended_ = ended_ || for_good;
  return std::exchange(mgr_, nullptr);
}

std::shared_ptr<PowerBridge> Services::LiveBridge(const std::string& id, const std::string& hash) const {
  std::lock_guard lock(bridges_mu_);
  auto it = bridges_.find(id);
  if (it == bridges_.end() || it->second->Hash() != hash || it->second->Dead()) return nullptr;
  return it->second;
}

std::pair<std::shared_ptr<PowerBridge>, std::shared_ptr<PowerBridge>> Services::PutBridge(
    const std::string& id, std::shared_ptr<PowerBridge> b) {
  std::lock_guard lock(bridges_mu_);
  auto& slot = bridges_[id];
  if (slot && slot->Hash() == b->Hash() && !slot->Dead()) return {slot, b};
  std::shared_ptr<PowerBridge> old = std::exchange(slot, b);
  return {b, old};
}

std::shared_ptr<PowerBridge> Services::TakeBridge(const std::string& id) {
  std::lock_guard lock(bridges_mu_);
  auto it = bridges_.find(id);
  if (it == bridges_.end()) return nullptr;
  auto b = std::move(it->second);
  bridges_.erase(it);
  return b;
}

std::vector<std::shared_ptr<PowerBridge>> Services::TakeBridges() {
  std::lock_guard lock(bridges_mu_);
  std::vector<std::shared_ptr<PowerBridge>> out;
  for (auto& [id, b] : bridges_) out.push_back(std::move(b));
  bridges_.clear();
  return out;
}

svcgrants::Store& Services::Grants() {
  std::call_once(grants_once_, [this] { grants_ = svcgrants::Store::Open(config_dir_); });
  return *grants_;
}

}  // namespace fernwick::svchost
