#include "core/apps/bridge/slot.h"

namespace fernwick::appbridge {

bool Slot::Take(const base::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    if (!held_) {
      held_ = true;
      return true;
    }
  }
  // The context's end wakes the waiters. Registered before the lock is
  // taken: a context that has ended runs it at once, on this thread. The
  // callback takes the lock, so no wake-up is lost between test and wait;
  // slots live as long as the bridge, so a late callback finds this one.
  const uint64_t cb = ctx.OnDone([this] {
    std::lock_guard l(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !held_ || ctx.Done(); });
  const bool got = !held_;
  if (got) held_ = true;
  lock.unlock();
  ctx.RemoveOnDone(cb);
  return got;
}

void Slot::Free() {
  {
    std::lock_guard lock(mu_);
    held_ = false;
  }
  cv_.notify_all();
}

}  // namespace fernwick::appbridge
