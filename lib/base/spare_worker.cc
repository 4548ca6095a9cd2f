#include "lib/base/spare_worker.h"

#include <system_error>

namespace base {

SpareWorker::SpareWorker() = default;

SpareWorker::~SpareWorker() {
  std::thread t;
  {
    std::lock_guard lk(mu_);
    stop_ = true;
    next_ = nullptr;
    t = std::move(thread_);
  }
  cv_.notify_all();
  if (t.joinable()) t.join();
}

bool SpareWorker::TryPost(std::function<void()> fn) {
  {
    // Never waits for the lock: the worker, put off by anything else that
    // runs, might hold it for a long while.
    std::unique_lock lk(mu_, std::try_to_lock);
    if (!lk.owns_lock() || stop_ || failed_ || next_) return false;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Loop(); });
      } catch (const std::system_error&) {
        failed_ = true;
        return false;
      }
    }
    next_ = std::move(fn);
  }
  cv_.notify_one();
  return true;
}

void SpareWorker::Loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return stop_ || next_; });
      if (stop_) return;
      fn = std::move(next_);
      next_ = nullptr;
    }
    fn();
  }
}

}  // namespace base
