#include "core/served/watch/watch_set.h"

#include <algorithm>

namespace fernwick::servedwatch {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds NextInterval(Clock::duration elapsed) {
  auto next = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed * 150);
  return std::clamp(next, kMinInterval, kMaxInterval);
}

void WatchSet::Add(std::shared_ptr<RootWatcher> w) {
  w->Prime();
  std::lock_guard lk(mu_);
  const std::string id = w->root_id();
  if (auto old = by_id_.find(id); old != by_id_.end()) {
    due_.erase(old->second);
    by_id_.erase(old);
  }
  by_id_[id] = due_.emplace(Clock::now() + kMinInterval, std::move(w));
  cv_.notify_all();
}

bool WatchSet::Remove(const std::string& root_id) {
  std::unique_lock lk(mu_);
  auto it = by_id_.find(root_id);
  if (it == by_id_.end()) return false;
  std::shared_ptr<RootWatcher> keep = std::move(it->second->second);
  const RootWatcher* w = keep.get();
  due_.erase(it->second);
  by_id_.erase(it);
  cv_.wait(lk, [&] { return busy_ != w; });
  return true;
}

size_t WatchSet::size() const {
  std::lock_guard lk(mu_);
  return by_id_.size();
}

void WatchSet::Start() {
  std::lock_guard lk(mu_);
  if (task_.joinable()) return;
  halt_ = false;
  task_ = std::thread([this] { Run(); });
}

void WatchSet::Stop() {
  std::thread t;
  {
    std::lock_guard lk(mu_);
    halt_ = true;
    t = std::move(task_);
  }
  cv_.notify_all();
  if (t.joinable()) t.join();
}

void WatchSet::Run() {
  std::unique_lock lk(mu_);
  while (!halt_) {
    if (due_.empty()) {
      cv_.wait(lk);
      continue;
    }
    const Clock::time_point due = due_.begin()->first;
    if (Clock::now() < due) {
      cv_.wait_until(lk, due);
      continue;  // the set may have changed meanwhile
    }
    std::shared_ptr<RootWatcher> w = due_.begin()->second;
    const std::string id = w->root_id();
    busy_ = w.get();
    lk.unlock();
    const Clock::time_point start = Clock::now();
    w->Examine(std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count());
    const Clock::time_point end = Clock::now();
    lk.lock();
    busy_ = nullptr;
    cv_.notify_all();
    // Still there (not removed, nor replaced, meanwhile): due again later.
    if (auto it = by_id_.find(id); it != by_id_.end() && it->second->second == w) {
      due_.erase(it->second);
      it->second = due_.emplace(end + NextInterval(end - start), std::move(w));
    }
  }
}

}  // namespace fernwick::servedwatch
