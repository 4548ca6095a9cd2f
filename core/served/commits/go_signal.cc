#include "core/served/commits/go_signal.h"

namespace fernwick::commits {

void GoSignal::Give(bool go) {
  std::lock_guard<std::mutex> l(mu_);
  if (given_) return;
  given_ = true;
  go_ = go;
  cv_.notify_all();
}

bool GoSignal::Await() {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [&] { return given_; });
  return go_;
}

std::optional<bool> GoSignal::AwaitFor(std::chrono::microseconds bound) {
  std::unique_lock<std::mutex> l(mu_);
  if (!cv_.wait_for(l, bound, [&] { return given_; })) return std::nullopt;
  return go_;
}

}  // namespace fernwick::commits
