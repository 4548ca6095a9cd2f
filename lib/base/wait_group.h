// WaitGroup: waits for a set of operations to finish, as Go's sync.WaitGroup.
//
// Add(n) before starting work, Done() when each piece ends, Wait() until the
// count reaches zero. The count must never go below zero.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace base {

class WaitGroup {
 public:
  // Adds n (may be negative) to the count. REQUIRES: the count stays >= 0.
  void Add(int64_t n = 1);
  // Subtracts one from the count.
  void Done() { Add(-1); }
  // Blocks until the count is zero.
  void Wait();
  // Blocks until the count is zero or d passes; true when it reached zero.
  bool WaitFor(std::chrono::steady_clock::duration d);
  // The current count.
  int64_t Count() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int64_t count_ = 0;
};

}  // namespace base
