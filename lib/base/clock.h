// Clock: the time source, injectable so tests can move time by hand.
//
// Now() is wall-clock time (for stamps and records); Monotonic() never goes
// back (for durations and deadlines). Code takes a Clock& and production
// passes SystemClock(); tests pass a FakeClock.
#pragma once

#include <chrono>
#include <mutex>

namespace base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time.
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // Monotonic time for measuring durations.
  virtual std::chrono::steady_clock::time_point Monotonic() const = 0;
};

// The real clocks of the system (a process-wide instance).
Clock& SystemClock();

// A clock that moves only when told; thread-safe.
class FakeClock : public Clock {
 public:
  // Starts at `start` wall time (default 2024-01-02T03:04:05Z).
  explicit FakeClock(std::chrono::system_clock::time_point start =
                         std::chrono::system_clock::time_point(std::chrono::seconds(1704164645)));
  std::chrono::system_clock::time_point Now() const override;
  std::chrono::steady_clock::time_point Monotonic() const override;
  // Sets the wall time (monotonic time is not changed).
  void Set(std::chrono::system_clock::time_point t);
  // Moves both wall and monotonic time forward by d.
  void Advance(std::chrono::nanoseconds d);

 private:
  mutable std::mutex mu_;
  std::chrono::system_clock::time_point now_;
  std::chrono::steady_clock::time_point mono_;
};

}  // namespace base
