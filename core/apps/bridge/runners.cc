#include "core/apps/bridge/runners.h"

#include <system_error>

namespace fernwick::appbridge {

void Runners::TakeEndedLocked(std::vector<std::thread>* out) {
  for (uint64_t id : ended_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out->push_back(std::move(it->second));
    threads_.erase(it);
  }
  ended_.clear();
}

bool Runners::Go(std::function<void()> fn) {
  std::vector<std::thread> ended;
  bool started = false;
  {
    std::lock_guard lk(mu_);
    TakeEndedLocked(&ended);
    if (!closed_ && busy_ < limit_) {
      if (work_.size() < waiting_) {
        work_.push_back(std::move(fn));
        queued_.store(work_.size(), std::memory_order_release);
        ++busy_;
        started = true;
        // A runner still awake takes it up by itself.
        if (work_.size() > awake_) work_cv_.notify_one();
      } else {
        const uint64_t id = ++next_;
        // Entered in the map before the runner can end (it needs mu_). A
        // system out of threads or memory refuses the call as a full set
        // does.
        try {
          threads_[id] = std::thread([this, id, fn = std::move(fn)]() mutable { Run(id, std::move(fn)); });
          ++busy_;
          started = true;
        } catch (const std::system_error&) {
          threads_.erase(id);
        }
      }
    }
  }
  for (auto& t : ended) t.join();
  return started;
}

void Runners::Run(uint64_t id, std::function<void()> fn) {
  for (;;) {
    fn();
    fn = nullptr;  // what the call held goes before the runner waits
    std::unique_lock lk(mu_);
    --busy_;
    if (closed_ || waiting_ >= keep_) break;
    ++waiting_;
    if (work_.empty()) {
      ++awake_;
      lk.unlock();
      const auto until = std::chrono::steady_clock::now() + kStayAwake;
      while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      lk.lock();
      --awake_;
    }
    work_cv_.wait(lk, [&] { return !work_.empty() || closed_; });
    // Work handed over before Close still runs: its Go said yes.
    if (work_.empty()) {
      --waiting_;
      break;
    }
    fn = std::move(work_.front());
    work_.pop_front();
    queued_.store(work_.size(), std::memory_order_release);
    --waiting_;
  }
  std::lock_guard lk(mu_);
  if (!closed_) ended_.push_back(id);
}

void Runners::Close() {
  std::map<uint64_t, std::thread> all;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    all.swap(threads_);
    ended_.clear();
  }
  work_cv_.notify_all();
  for (auto& [id, t] : all) t.join();
}

size_t Runners::Busy() const {
  std::lock_guard lk(mu_);
  return busy_;
}

size_t Runners::Waiting() const {
  std::lock_guard lk(mu_);
  return waiting_ - work_.size();
}

}  // namespace fernwick::appbridge
