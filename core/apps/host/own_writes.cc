#include "core/apps/host/own_writes.h"

#include "lib/base/crypto.h"

namespace fernwick::appshost {

void OwnWrites::MakeRoomLocked(Clock::time_point now) {
  if (echoes_.size() < kMaxOwnWrites) return;
  std::erase_if(echoes_, [now](const auto& e) { return now - e.second.at > kOwnWriteEcho; });
  while (echoes_.size() >= kMaxOwnWrites) {
    auto oldest = echoes_.begin();
    for (auto it = echoes_.begin(); it != echoes_.end(); ++it)
      if (it->second.at < oldest->second.at) oldest = it;
    echoes_.erase(oldest);
  }
}

void OwnWrites::Record(const std::string& path, std::string_view bytes, Clock::time_point now) {
  if (path.empty()) return;
  std::string sum = base::Sha256(bytes);
  std::lock_guard lock(mu_);
  if (!echoes_.contains(path)) MakeRoomLocked(now);
  echoes_[path] = Echo{std::move(sum), now};
}

void OwnWrites::Clear(const std::string& path) {
  std::lock_guard lock(mu_);
  echoes_.erase(path);
}

void OwnWrites::ClearIf(const std::string& path, std::string_view bytes) {
  const std::string sum = base::Sha256(bytes);
  std::lock_guard lock(mu_);
  auto it = echoes_.find(path);
  if (it != echoes_.end() && it->second.sum == sum) echoes_.erase(it);
}

bool OwnWrites::Is(const std::string& path, std::string_view bytes, Clock::time_point now) {
  const std::string sum = base::Sha256(bytes);
  std::lock_guard lock(mu_);
  auto it = echoes_.find(path);
  if (it == echoes_.end()) return false;
  if (now - it->second.at > kOwnWriteEcho) {
    echoes_.erase(it);
    return false;
  }
  return it->second.sum == sum;
}

}  // namespace fernwick::appshost
