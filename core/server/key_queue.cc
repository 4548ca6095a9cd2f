#include "core/server/key_queue.h"

#include <algorithm>

namespace fernwick::server {

KeyQueue::~KeyQueue() {
  Wait();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

void KeyQueue::JoinFinishedLocked() {
  for (auto id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      it->join();
      threads_.erase(it);
    }
  }
  finished_.clear();
}

void KeyQueue::Do(const std::string& key, Job job) {
  std::lock_guard lock(mu_);
  ++pending_;
  auto it = runs_.find(key);
  if (it != runs_.end()) {
    it->second.push_back(std::move(job));
    return;
  }
  runs_[key].push_back(std::move(job));
  JoinFinishedLocked();
  threads_.emplace_back([this, key] { Drain(key); });
}

void KeyQueue::Drain(std::string key) {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mu_);
      auto& run = runs_.at(key);
      job = std::move(run.front());
    }
    job();
    std::lock_guard lock(mu_);
    auto it = runs_.find(key);
    it->second.pop_front();
    --pending_;
    if (it->second.empty()) {
      runs_.erase(it);
      finished_.push_back(std::this_thread::get_id());
      if (pending_ == 0) idle_.notify_all();
      return;
    }
  }
}

void KeyQueue::Wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return pending_ == 0; });
}

}  // namespace fernwick::server
