// The desktop app's run loop: the one thread on which the app's own state
// lives (the GUI's main thread). Work is posted to it from any thread, to run
// soon or after a delay measured on the loop's clock; the loop never blocks
// on the work it runs, and blocking work runs on threads of its own that
// post their results back.
//
// Whoever owns the thread drives the loop: the GUI layer from its event loop
// (RunDue when woken or when NextDue arrives), a program or benchmark with
// RunUntil, tests with a base::FakeClock that they move through Advance, so
// that delays are checked exactly and nothing depends on real time.
//
// Tasks posted with Post run in the order posted; timers run in the order of
// their due time, and timers due at the same time in the order made.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/base/clock.h"

namespace fernwick::app::loop {

using Time = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
using Task = std::function<void()>;
using TimerID = uint64_t;

// Seconds as a loop duration (negative counts as zero; whole nanoseconds).
Duration Seconds(double s);

class Loop {
 public:
  // Time is clock.Monotonic(); the clock must outlive the loop.
  explicit Loop(base::Clock& clock);
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // The loop's current time.
  Time Now() const;

  // Runs task on the loop thread soon. Any thread.
  void Post(Task task);
  // Runs task on the loop thread once delay has passed on the loop's clock
  // (a delay of zero or less: at the next RunDue). Any thread. The id
  // cancels it.
  TimerID PostAfter(Duration delay, Task task);
  // Forgets a timer that has not run yet. Any thread.
  void Cancel(TimerID id);

  // Called after every Post and PostAfter, on the posting thread and outside
  // the loop's lock, so that an event loop driving this one learns that work
  // arrived (it then calls RunDue on the loop thread and looks at NextDue
  // again). It must not block. Any thread, at any time: posts made before it
  // was set are the driver's to look at when it starts.
  void SetWake(std::function<void()> wake);

  // Runs the tasks posted before this call and then the timers due now,
  // without waiting; the number run. Work these tasks post or make due runs
  // at the next call. REQUIRES: the loop thread.
  size_t RunDue();
  // When the earliest timer is due, if there is one.
  std::optional<Time> NextDue() const;
  // Tasks and timers waiting.
  size_t Pending() const;

  // Blocks the driving thread until a task is posted (true) or real time
  // limit passes (false). Never runs anything.
  bool WaitForPost(Duration limit);

  // Drives the loop until done() is true (checked after every RunDue) or
  // real time limit passes; true when done. Waits for posts between rounds,
  // and for timers as the clock brings them due.
  bool RunUntil(const std::function<bool()>& done, Duration limit);

  // For loops on a FakeClock: moves the clock forward by d, stopping at each
  // timer that falls due on the way to run what is due there.
  void Advance(base::FakeClock& clock, Duration d);

  // The clock the loop was made with (its wall time for what is shown).
  base::Clock& clock() const { return clock_; }

 private:
  base::Clock& clock_;
  mutable std::mutex mu_;
  std::condition_variable posted_cv_;
  std::atomic<std::shared_ptr<const std::function<void()>>> wake_;
  uint64_t posts_seen_ = 0;  // bumped by every Post and PostAfter
  std::deque<Task> posted_;
  TimerID next_id_ = 1;
  std::map<std::pair<Time, TimerID>, Task> timers_;
  std::map<TimerID, Time> due_of_;
};

}  // namespace fernwick::app::loop
