#include "core/shell/notices/hub.h"

#include <vector>

namespace fernwick::notices {

uint64_t Hub::Subscribe(Sink sink) {
  uint64_t id;
  {
    std::lock_guard lk(mu_);
    id = next_++;
    subs_.emplace(id, std::move(sink));
  }
  ready_.notify_all();
  return id;
}

void Hub::Unsubscribe(uint64_t id) {
  std::lock_guard lk(mu_);
  subs_.erase(id);
}

size_t Hub::Subscribers() const {
  std::lock_guard lk(mu_);
  return subs_.size();
}

std::pair<size_t, size_t> Hub::Hand(const shellapi::Notice& n) {
  std::vector<Sink> sinks;
  {
    std::lock_guard lk(mu_);
    for (const auto& [id, s] : subs_) sinks.push_back(s);
  }
  size_t taken = 0;
  for (const Sink& s : sinks) taken += s(n) ? 1 : 0;
  return {sinks.size(), taken};
}

bool Hub::Deliver(const shellapi::Notice& n) { return Hand(n).second > 0; }

bool Hub::DeliverOrWait(std::chrono::steady_clock::duration wait, const shellapi::Notice& n) {
  auto [handed, taken] = Hand(n);
  if (taken > 0) return true;
  // Subscribers with full inboxes: the caller's fallback is due now.
  if (handed > 0 || wait <= std::chrono::steady_clock::duration::zero()) return false;
  {
    std::unique_lock lk(mu_);
    if (!ready_.wait_for(lk, wait, [&] { return !subs_.empty(); })) return false;
  }
  return Deliver(n);
}

}  // namespace fernwick::notices
