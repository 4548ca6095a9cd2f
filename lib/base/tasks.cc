#include "lib/base/tasks.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

namespace base {

struct TaskGroup::State {
  std::mutex mu;
  std::condition_variable cv;
  std::map<uint64_t, std::string> running;
  uint64_t next_id = 0;
  bool stopping = false;
  bool gave_up = false;
};

TaskGroup::TaskGroup(const Context& parent) : ctx_(WithCancel(parent)), s_(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() {
  ctx_.Cancel();
  bool wait;
  {
    std::lock_guard lk(s_->mu);
    s_->stopping = true;
    wait = !s_->gave_up;
  }
  if (wait) Wait();
}

bool TaskGroup::Go(std::string name, Task fn) {
  uint64_t id;
  {
    std::lock_guard lk(s_->mu);
    if (s_->stopping) return false;
    id = ++s_->next_id;
    s_->running.emplace(id, name);
  }
  std::thread([s = s_, ctx = ctx_, fn = std::move(fn), id, name = std::move(name)]() mutable {
    try {
      fn(ctx);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "base: task %s ended by exception: %s\n", name.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "base: task %s ended by exception\n", name.c_str());
    }
    fn = nullptr;  // free what the task captured before reporting it done
    std::lock_guard lk(s->mu);
    s->running.erase(id);
    s->cv.notify_all();
  }).detach();
  return true;
}

std::vector<std::string> TaskGroup::Running() const {
  std::lock_guard lk(s_->mu);
  std::vector<std::string> out;
  for (auto& [id, name] : s_->running) out.push_back(name);
  return out;
}

void TaskGroup::Wait() {
  std::unique_lock lk(s_->mu);
  s_->cv.wait(lk, [&] { return s_->running.empty(); });
}

size_t TaskGroup::Shutdown(std::chrono::steady_clock::duration timeout) {
  {
    std::lock_guard lk(s_->mu);
    s_->stopping = true;
  }
  ctx_.Cancel();
  std::unique_lock lk(s_->mu);
  s_->cv.wait_for(lk, timeout, [&] { return s_->running.empty(); });
  size_t left = s_->running.size();
  if (left) s_->gave_up = true;
  return left;
}

}  // namespace base
