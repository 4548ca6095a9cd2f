// Runners: the bounded set of threads calls run on, kept between calls.
//
// Go hands fn to a runner that waits for work, or starts a new one, unless
// `limit` runners are busy or the set is closed. A runner that finishes
// waits for the next call while fewer than `keep` wait; the others end and
// are joined by the next Go or by Close. A waiting runner stays awake for
// kStayAwake first (yielding the processor as it looks), so that calls one
// after another are taken up without waking a sleeping thread. Close
// refuses new work, lets the work already handed over run, and joins every
// runner: nothing outlives the set.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace fernwick::appbridge {

// How long a runner that finished looks for the next call before it sleeps.
inline constexpr std::chrono::microseconds kStayAwake{100};

class Runners {
 public:
  Runners(size_t limit, size_t keep) : limit_(limit), keep_(keep) {}
  ~Runners() { Close(); }
  Runners(const Runners&) = delete;
  Runners& operator=(const Runners&) = delete;

  // Runs fn on a runner; false (fn not run) when `limit` are busy, the set
  // is closed, or no thread can be started.
  bool Go(std::function<void()> fn);
  // REQUIRES: not called from a runner.
  void Close();
  // Runners running work (handed over and not yet finished).
  size_t Busy() const;
  // Runners waiting for work.
  size_t Waiting() const;

 private:
  void Run(uint64_t id, std::function<void()> fn);
  // REQUIRES: mu_ held. Moves the ended runners into *out.
  void TakeEndedLocked(std::vector<std::thread>* out);

  const size_t limit_;
  const size_t keep_;
  mutable std::mutex mu_;
  std::condition_variable work_cv_;
  std::deque<std::function<void()>> work_;  // never longer than waiting_
  std::atomic<size_t> queued_{0};           // work_.size(), for the runners awake
  size_t awake_ = 0;  // waiting runners still awake (they look at queued_, not the cv)
  std::map<uint64_t, std::thread> threads_;
  std::vector<uint64_t> ended_;
  uint64_t next_ = 0;
  size_t busy_ = 0;
  size_t waiting_ = 0;  // waiting runners, including those already handed work_
  bool closed_ = false;
};

}  // namespace fernwick::appbridge
