#include "lib/base/thread_set.h"

#include <system_error>

namespace base {

void ThreadSet::TakeFinishedLocked(std::vector<std::thread>* out) {
  for (uint64_t id : finished_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out->push_back(std::move(it->second));
    threads_.erase(it);
  }
  finished_.clear();
}

bool ThreadSet::Go(std::function<void()> fn) {
  std::vector<std::thread> done;
  bool started = false;
  {
    std::lock_guard lk(mu_);
    TakeFinishedLocked(&done);
    if (!closed_ && running_ < limit_) {
      const uint64_t id = ++next_;
      // The thread is entered in the map before it can report itself done
      // (it waits for mu_). A system out of threads or memory refuses it,
      // as a full set does.
      try {
        threads_[id] = std::thread([this, id, fn = std::move(fn)]() mutable {
          fn();
          fn = nullptr;
          std::lock_guard lk(mu_);
          --running_;
          if (!closed_) finished_.push_back(id);
        });
        ++running_;
        started = true;
      } catch (const std::system_error&) {
        threads_.erase(id);
      }
    }
  }
  for (auto& t : done) t.join();
  return started;
}

void ThreadSet::Close() {
  std::map<uint64_t, std::thread> all;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    all.swap(threads_);
    finished_.clear();
  }
  for (auto& [id, t] : all) t.join();
}

size_t ThreadSet::Running() const {
  std::lock_guard lk(mu_);
  return running_;
}

}  // namespace base
