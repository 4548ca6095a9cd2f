// One thread that runs functions after delays: the idle timers of every
// service of a manager, so an idle service holds no thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "lib/base/context.h"

namespace fernwick::svcrun {

class Timers {
 public:
  Timers() = default;
  ~Timers() { Close(); }
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // Runs fn on the timers' thread once d has passed, with no lock of ours
  // held; an id for Cancel. After Close nothing runs and 0 is returned.
  uint64_t After(std::chrono::steady_clock::duration d, std::function<void()> fn);
  // Forgets a timer that has not fired (no effect otherwise).
  void Cancel(uint64_t id);
  // Drops every timer and joins the thread. REQUIRES: not called from fn.
  void Close();

 private:
  void Loop();
  struct Entry {
    std::chrono::steady_clock::time_point at;
    std::function<void()> fn;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, Entry> entries_;
  // When the thread wakes by itself next (min while it is awake, max when
  // it waits for a timer): a timer due later needs no wake-up.
  std::chrono::steady_clock::time_point wake_at_ = std::chrono::steady_clock::time_point::min();
  uint64_t next_ = 1;
  bool closed_ = false;
  std::thread thread_;
};

// A signal raised once; any number of threads wait for it.
class Signal {
 public:
  void Raise();
  bool Raised() const;
  // Waits until raised, ctx ends or the deadline passes; true when raised.
  bool Wait(const base::Context& ctx,
            std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool raised_ = false;
};

}  // namespace fernwick::svcrun
