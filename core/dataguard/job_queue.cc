// Per-key job lines over a bounded worker pool.
#include "core/dataguard/job_queue.h"

#include <exception>

#include <fmt/core.h>

namespace fernwick::dataguard {
namespace {

// Runs a job, logging instead of passing on anything it throws.
void Judge(const Queue::Job& job) {
  try {
    job();
  } catch (const std::exception& e) {
    fmt::print(stderr, "dataguard: recovered panic in queued job: {}\n", e.what());
  } catch (...) {
    fmt::print(stderr, "dataguard: recovered panic in queued job: {}\n", "unknown exception");
  }
}

}  // namespace

Queue::Queue(size_t max_workers) : max_workers_(max_workers == 0 ? 1 : max_workers) {}

Queue::~Queue() {
  Settle();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    workers.swap(workers_);
  }
  ready_cv_.notify_all();
  for (auto& t : workers) t.join();
}

void Queue::Do(const std::string& key, Job job) {
  bool start = false;
  {
    std::lock_guard lock(mu_);
    ++pending_;
    auto [it, fresh] = runs_.try_emplace(key);
    it->second.push_back(std::move(job));
    if (!fresh) return;  // a worker holds the key or it already waits in line
    ready_.push_back(key);
    // Every key in line needs a worker of its own; idle ones may already
    // be claimed by keys ahead of this one.
    if (ready_.size() > idle_workers_ && workers_.size() < max_workers_) {
      workers_.emplace_back([this] { Work(); });
      start = true;
    }
  }
  if (!start) ready_cv_.notify_one();
}

void Queue::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_workers_;
    ready_cv_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
    --idle_workers_;
    if (ready_.empty()) return;  // stopping with nothing left
    std::string key = std::move(ready_.front());
    ready_.pop_front();
    auto it = runs_.find(key);
    Job job = std::move(it->second.front());
    it->second.pop_front();
    lock.unlock();
    Judge(job);
    job = nullptr;  // release what the job holds before counting it ended
    lock.lock();
    it = runs_.find(key);
    if (it->second.empty()) {
      runs_.erase(it);
    } else {
      ready_.push_back(key);
      ready_cv_.notify_one();
    }
    if (--pending_ == 0) idle_cv_.notify_all();
  }
}

void Queue::Settle() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return pending_ == 0; });
}

size_t Queue::Workers() {
  std::lock_guard lock(mu_);
  return workers_.size();
}

}  // namespace fernwick::dataguard
