#include "core/pages/site/clock_source.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/base/thread_set.h"

namespace fernwick::server {
namespace {

// One timer: a task that sleeps until the deadline of the armed run, runs
// fn outside the lock and waits to be armed again. It ends when the last
// handle is gone and no run is pending, or when its clock goes.
struct TimerState {
  std::mutex mu;
  std::condition_variable cv;
  std::chrono::steady_clock::time_point deadline;
  bool pending = false;
  bool released = false;  // the handle is gone
  bool ended = false;     // its clock went: no run any more
  std::function<void()> fn;
};

void RunTimer(std::shared_ptr<TimerState> s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    if (s->ended) return;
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

// Each timer's task runs on a thread of the clock's own set (a timer's
// function may wait long, for a person's answer): the clock ends them all,
// and waits for them, when it goes.
class SystemClockSource : public ClockSource {
 public:
  explicit SystemClockSource(size_t max_timers) : threads_(max_timers) {}
  ~SystemClockSource() override {
    std::vector<std::shared_ptr<TimerState>> live;
    {
      std::lock_guard lock(mu_);
      for (auto& w : timers_)
        if (auto s = w.lock()) live.push_back(std::move(s));
      timers_.clear();
    }
    for (auto& s : live) {
      std::lock_guard lock(s->mu);
      s->ended = true;
      s->pending = false;
      s->cv.notify_all();
    }
    threads_.Close();
  }
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
  base::Context After(Duration d) const override { return base::WithTimeout(base::Background(), d); }
  std::shared_ptr<ClockTimer> AfterFunc(Duration d, std::function<void()> fn) const override {
    auto s = std::make_shared<TimerState>();
    s->fn = std::move(fn);
    s->pending = true;
    s->deadline = std::chrono::steady_clock::now() + d;
    {
      std::lock_guard lock(mu_);
      // (Timers whose task ended leave their place.)
      std::erase_if(timers_, [](const std::weak_ptr<TimerState>& w) { return w.expired(); });
      timers_.push_back(s);
    }
    // A clock with as many timers running as it may hold, or a system out
    // of threads, gives a timer that never runs: its waiters' own deadlines
    // end their waits.
    (void)threads_.Go([s] { RunTimer(s); });
    return std::make_shared<RealTimer>(s);
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::weak_ptr<TimerState>> timers_;  // the timers not yet gone
  mutable base::ThreadSet threads_;
};

// Timers one clock may run at once (each read-access broker holds one).
constexpr size_t kMaxTimers = 64;

}  // namespace

const ClockSource& RealClock() {
  // Never destroyed: a timer may still wait at exit (for a person's answer)
  // and must not hold the program's end up.
  static const auto* clock = new SystemClockSource(kMaxTimers);
  return *clock;
}

std::unique_ptr<ClockSource> NewSystemClockForTest(size_t max_timers) {
  return std::make_unique<SystemClockSource>(max_timers);
}

}  // namespace fernwick::server
