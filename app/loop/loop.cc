#include "app/loop/loop.h"

#include <cmath>
#include <vector>

namespace fernwick::app::loop {

Duration Seconds(double s) {
  if (!(s > 0)) return Duration::zero();
  const double ns = s * 1e9;
  if (ns >= static_cast<double>(Duration::max().count())) return Duration::max();
  return std::chrono::duration_cast<Duration>(std::chrono::nanoseconds(static_cast<int64_t>(ns)));
}

Loop::Loop(base::Clock& clock) : clock_(clock) {}

Time Loop::Now() const { return clock_.Monotonic(); }

void Loop::Post(Task task) {
  {
    std::lock_guard lk(mu_);
    posted_.push_back(std::move(task));
    ++posts_seen_;
  }
  posted_cv_.notify_all();
  if (auto wake = wake_.load()) (*wake)();
}

TimerID Loop::PostAfter(Duration delay, Task task) {
  const Time now = Now();
  const Time due = delay <= Duration::zero() ? now
                   : delay >= Time::max() - now ? Time::max()
                                                 : now + delay;
  TimerID id;
  {
    std::lock_guard lk(mu_);
    id = next_id_++;
    timers_.emplace(std::pair{due, id}, std::move(task));
    due_of_.emplace(id, due);
    ++posts_seen_;
  }
  posted_cv_.notify_all();
  if (auto wake = wake_.load()) (*wake)();
  return id;
}

void Loop::SetWake(std::function<void()> wake) {
  wake_.store(wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr);
}

void Loop::Cancel(TimerID id) {
  std::lock_guard lk(mu_);
  auto it = due_of_.find(id);
  if (it == due_of_.end()) return;
  timers_.erase({it->second, id});
  due_of_.erase(it);
}

size_t Loop::RunDue() {
  std::deque<Task> posted;
  TimerID last_id;
  {
    std::lock_guard lk(mu_);
    posted.swap(posted_);
    last_id = next_id_;
  }
  size_t ran = 0;
  for (Task& t : posted) {
    t();
    ++ran;
  }
  // Timers due now, made before this call, one at a time: a task may cancel
  // or add others.
  const Time now = Now();
  for (;;) {
    Task task;
    {
      std::lock_guard lk(mu_);
      auto it = timers_.begin();
      while (it != timers_.end() && it->first.first <= now && it->first.second >= last_id) ++it;
      if (it == timers_.end() || it->first.first > now) break;
      task = std::move(it->second);
      due_of_.erase(it->first.second);
      timers_.erase(it);
    }
    task();
    ++ran;
  }
  return ran;
}

std::optional<Time> Loop::NextDue() const {
  std::lock_guard lk(mu_);
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

size_t Loop::Pending() const {
  std::lock_guard lk(mu_);
  return posted_.size() + timers_.size();
}

bool Loop::WaitForPost(Duration limit) {
  std::unique_lock lk(mu_);
  if (!posted_.empty()) return true;
  const uint64_t seen = posts_seen_;
  return posted_cv_.wait_for(lk, limit, [&] { return posts_seen_ != seen || !posted_.empty(); });
}

bool Loop::RunUntil(const std::function<bool()>& done, Duration limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    while (RunDue() > 0) {
      if (done()) return true;
    }
    if (done()) return true;
    const auto real_now = std::chrono::steady_clock::now();
    if (real_now >= until) return false;
    Duration wait = until - real_now;
    if (auto next = NextDue()) wait = std::min(wait, std::max(Duration::zero(), *next - Now()));
    // A short floor: a FakeClock's timers never come due by waiting.
    WaitForPost(std::max<Duration>(wait, std::chrono::milliseconds(1)));
  }
}

void Loop::Advance(base::FakeClock& clock, Duration d) {
  const Time target = Now() + d;
  for (;;) {
    while (RunDue() > 0) {
    }
    auto next = NextDue();
    if (!next || *next > target) break;
    if (*next > Now()) clock.Advance(*next - Now());
  }
  if (target > Now()) clock.Advance(target - Now());
  while (RunDue() > 0) {
  }
}

}  // namespace fernwick::app::loop
