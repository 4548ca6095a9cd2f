#include "core/program/app_state/background.h"

#include <fmt/format.h>

#include <system_error>

namespace fernwick::hoststate {

Background::Background() : stop_(base::WithCancel(base::Background())) {}

Background::~Background() {
  stop_.Cancel();
  std::list<std::unique_ptr<Entry>> all;
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    all.swap(tasks_);
  }
  for (auto& e : all) e->thread.join();
}

void Background::ReapLocked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();  // setting done was its last step
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

bool Background::Go(std::string name, Task fn) {
  std::lock_guard lk(mu_);
  ReapLocked();
  if (stopping_ || tasks_.size() >= kMaxTasks) return false;
  auto e = std::make_unique<Entry>();
  e->name = std::move(name);
  Entry* raw = e.get();
  try {
    e->thread = std::thread([this, raw, fn = std::move(fn), stop = stop_] {
      fn(stop);
      std::lock_guard l(mu_);
      raw->done = true;
      done_cv_.notify_all();
    });
  } catch (const std::system_error& err) {
    // This one task is refused; the caller hears false and goes on.
    fmt::print(stderr, "background: cannot start {}: {}\n", e->name, err.what());
    return false;
  }
  tasks_.push_back(std::move(e));
  return true;
}

std::vector<std::string> Background::Stop(std::chrono::steady_clock::time_point deadline) {
  stop_.Cancel();
  std::unique_lock lk(mu_);
  stopping_ = true;
  done_cv_.wait_until(lk, deadline, [&] {
    for (const auto& e : tasks_) {
      if (!e->done) return false;
    }
    return true;
  });
  ReapLocked();
  std::vector<std::string> running;
  for (const auto& e : tasks_) running.push_back(e->name);
  return running;
}

}  // namespace fernwick::hoststate
