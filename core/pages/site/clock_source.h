// The clock of package server: the current time and one-shot timers, behind
// an interface so that the read-access prompt's debounce can be driven by
// hand in tests.
//
// After gives a context that ends (with kTimeout) once the duration passed.
// AfterFunc runs a function once after the duration on a task of its own
// (a timer that no task can be had for never runs);
// Reset moves a pending run (or arms a new one after it ran), Stop cancels a
// pending run. Both answer whether a run was still pending, as Go's timers do.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "lib/base/context.h"

namespace fernwick::server {

using Duration = std::chrono::steady_clock::duration;

class ClockTimer {
 public:
  virtual ~ClockTimer() = default;
  // Moves the run to d from now; true when a run was still pending.
  virtual bool Reset(Duration d) = 0;
  // Cancels the pending run; true when one was pending.
  virtual bool Stop() = 0;
};

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // The current wall-clock time.
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // A signal that fires once after d.
  virtual base::Context After(Duration d) const = 0;
  // Runs fn once after d.
  virtual std::shared_ptr<ClockTimer> AfterFunc(Duration d, std::function<void()> fn) const = 0;
};

// The system clock and timers (one shared instance, never destroyed).
const ClockSource& RealClock();
// Tests only: a clock of its own that runs at most max_timers timers at
// once; destroyed, it ends its timers and waits for them.
std::unique_ptr<ClockSource> NewSystemClockForTest(size_t max_timers);

}  // namespace fernwick::server
