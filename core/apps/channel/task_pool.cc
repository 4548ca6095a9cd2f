#include "core/apps/channel/task_pool.h"

#include <system_error>

namespace fernwick::pageapps {

bool TaskPool::Go(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (closed_ || tasks_.size() >= queue_) return false;
  while (threads_.size() < workers_) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads_.empty()) return false;
  tasks_.push_back(std::move(fn));
  cv_.notify_one();
  return true;
}

void TaskPool::Work() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return closed_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      fn = std::move(tasks_.front());
      tasks_.pop_front();
    }
    fn();
  }
}

void TaskPool::Close() {
  std::vector<std::thread> joining;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    joining.swap(threads_);
    cv_.notify_all();
  }
  for (auto& t : joining) t.join();
}

}  // namespace fernwick::pageapps
