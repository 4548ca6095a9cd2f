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
  slots_.push_back(Slot{std::move(w), Clock::now() + kMinInterval});
  cv_.notify_all();
}

bool WatchSet::Remove(const std::string& root_id) {
  std::unique_lock lk(mu_);
  auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.watcher->root_id() == root_id; });
  if (it == slots_.end()) return false;
  const RootWatcher* w = it->watcher.get();
  std::shared_ptr<RootWatcher> keep = std::move(it->watcher);
  slots_.erase(it);
  cv_.wait(lk, [&] { return busy_ != w; });
  return true;
}

size_t WatchSet::size() const {
  std::lock_guard lk(mu_);
  return slots_.size();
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
    if (slots_.empty()) {
      cv_.wait(lk);
      continue;
    }
    auto next = std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.due < b.due; });
    const Clock::time_point due = next->due;
    if (Clock::now() < due) {
      cv_.wait_until(lk, due);
      continue;  // the set may have changed meanwhile
    }
    std::shared_ptr<RootWatcher> w = next->watcher;
    busy_ = w.get();
    lk.unlock();
    const Clock::time_point start = Clock::now();
    w->Examine(std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count());
    const Clock::time_point end = Clock::now();
    lk.lock();
    busy_ = nullptr;
    cv_.notify_all();
    for (Slot& s : slots_)
      if (s.watcher == w) s.due = end + NextInterval(end - start);
  }
}

}  // namespace fernwick::servedwatch
