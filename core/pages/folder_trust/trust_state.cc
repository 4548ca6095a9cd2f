#include "core/pages/folder_trust/trust_state.h"

#include <algorithm>

#include "core/pages/session/paths.h"

namespace fernwick::server::folder_trust {

void TrustState::SuppressTrustDenied(std::string folder) {
  std::lock_guard lock(mu_);
  trust_denied_.push_back(std::move(folder));
}

bool TrustState::TrustDeniedCovers(std::string_view path) const {
  std::lock_guard lock(mu_);
  return std::any_of(trust_denied_.begin(), trust_denied_.end(),
                     [&](const std::string& folder) { return session::EqualOrUnder(path, folder); });
}

bool TrustState::TakeAutoRegistration() {
  std::lock_guard lock(mu_);
  if (auto_registered_ >= kMaxAutoRegistrations) return false;
  ++auto_registered_;
  return true;
}

int64_t TrustState::AutoRegistered() const {
  std::lock_guard lock(mu_);
  return auto_registered_;
}

}  // namespace fernwick::server::folder_trust
