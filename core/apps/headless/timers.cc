#include "core/apps/headless/timers.h"

#include <vector>

namespace fernwick::svcrun {

uint64_t Timers::After(std::chrono::steady_clock::duration d, std::function<void()> fn) {
  std::lock_guard lk(mu_);
  if (closed_) return 0;
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  const uint64_t id = next_++;
  const auto at = base::DeadlineAfter(d);
  entries_[id] = Entry{at, std::move(fn)};
  // The thread, asleep until an earlier time, sees the new timer then: a
  // call's limit, set and forgotten at every call, never wakes it.
  if (at < wake_at_) {
    wake_at_ = at;
    cv_.notify_all();
  }
  return id;
}

void Timers::Cancel(uint64_t id) {
  std::lock_guard lk(mu_);
  entries_.erase(id);
}

void Timers::Close() {
  std::thread t;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    entries_.clear();
    t = std::move(thread_);
    cv_.notify_all();
  }
  if (t.joinable()) t.join();
}

void Timers::Loop() {
  std::unique_lock lk(mu_);
  while (!closed_) {
    const auto now = std::chrono::steady_clock::now();
    auto soonest = std::chrono::steady_clock::time_point::max();
    std::vector<std::function<void()>> due;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.at <= now) {
        due.push_back(std::move(it->second.fn));
        it = entries_.erase(it);
      } else {
        soonest = std::min(soonest, it->second.at);
        ++it;
      }
    }
    if (!due.empty()) {
      lk.unlock();
      for (auto& fn : due) fn();
      lk.lock();
      continue;
    }
    wake_at_ = soonest;
    if (soonest == std::chrono::steady_clock::time_point::max()) {
      cv_.wait(lk);
    } else {
      cv_.wait_until(lk, soonest);
    }
    wake_at_ = std::chrono::steady_clock::time_point::min();  // awake: looks at every timer
  }
}

void Signal::Raise() {
  std::lock_guard lk(mu_);
  raised_ = true;
  cv_.notify_all();
}

bool Signal::Raised() const {
  std::lock_guard lk(mu_);
  return raised_;
}

bool Signal::Wait(const base::Context& ctx, std::chrono::steady_clock::time_point deadline) const {
  if (Raised()) return true;  // every call of a running service asks: no hook on its context then
  const uint64_t hook = ctx.OnDone([this] {
    std::lock_guard lk(mu_);
    cv_.notify_all();
  });
  bool raised;
  {
    std::unique_lock lk(mu_);
    while (!raised_ && !ctx.Done()) {
      if (deadline == std::chrono::steady_clock::time_point::max()) {
        cv_.wait(lk);
      } else if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
        break;
      }
    }
    raised = raised_;
  }
  ctx.RemoveOnDone(hook);
  return raised;
}

}  // namespace fernwick::svcrun
