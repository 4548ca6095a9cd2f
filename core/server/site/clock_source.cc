#include "core/server/site/clock_source.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace fernwick::server {
namespace {

// One timer: a task that sleeps until the deadline of the armed run, runs
// fn outside the lock and waits to be armed again. It ends when the last
// handle is gone and no run is pending.
struct TimerState {
  std::mutex mu;
  std::condition_variable cv;
  std::chrono::steady_clock::time_point deadline;
  bool pending = false;
  bool released = false;  // the handle is gone
  std::function<void()> fn;
};

void RunTimer(std::shared_ptr<TimerState> s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    if (!s->pending) {
      if (s->released) return;
      s->cv.wait(lock);
      continue;
    }
    if (s->cv.wait_until(lock, s->deadline) == std::cv_status::timeout && s->pending &&
        std::chrono::steady_clock::now() >= s->deadline) {
      s->pending = false;
      auto fn = s->fn;
      lock.unlock();
      fn();
      lock.lock();
    }
  }
}

class RealTimer : public ClockTimer {
 public:
  explicit RealTimer(std::shared_ptr<TimerState> s) : s_(std::move(s)) {}
  ~RealTimer() override {
    std::lock_guard lock(s_->mu);
    s_->released = true;
    s_->cv.notify_all();
  }
  bool Reset(Duration d) override {
    std::lock_guard lock(s_->mu);
    bool was = s_->pending;
    s_->pending = true;
    s_->deadline = std::chrono::steady_clock::now() + d;
    s_->cv.notify_all();
    return was;
  }
  bool Stop() override {
    std::lock_guard lock(s_->mu);
    bool was = s_->pending;
    s_->pending = false;
    s_->cv.notify_all();
    return was;
  }

 private:
  std::shared_ptr<TimerState> s_;
};

class SystemClockSource : public ClockSource {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
  base::Context After(Duration d) const override { return base::WithTimeout(base::Background(), d); }
  std::shared_ptr<ClockTimer> AfterFunc(Duration d, std::function<void()> fn) const override {
    auto s = std::make_shared<TimerState>();
    s->fn = std::move(fn);
    s->pending = true;
    s->deadline = std::chrono::steady_clock::now() + d;
    std::thread(RunTimer, s).detach();
    return std::make_shared<RealTimer>(s);
  }
};

}  // namespace

const ClockSource& RealClock() {
  static const SystemClockSource clock;
  return clock;
}

}  // namespace fernwick::server
