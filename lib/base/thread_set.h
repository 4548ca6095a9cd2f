// ThreadSet: a bounded set of owned threads for one-off background work.
//
// Go starts fn on a thread of its own unless `limit` threads are running or
// the set is closed. Finished threads are joined by the next Go or by
// Close, which also waits for every running one: nothing outlives the set.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class ThreadSet {
 public:
  explicit ThreadSet(size_t limit) : limit_(limit) {}
  ~ThreadSet() { Close(); }
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;

  // Starts fn; false (fn not run) when full or closed, or when no thread
  // can be started.
  bool Go(std::function<void()> fn);
  // Refuses new work and joins every thread. Safe to call more than once.
  // REQUIRES: not called from a thread of the set.
  void Close();
  // Threads not yet finished.
  size_t Running() const;

 private:
  // REQUIRES: mu_ held. Moves the finished threads into *out.
  void TakeFinishedLocked(std::vector<std::thread>* out);

  const size_t limit_;
  mutable std::mutex mu_;
  std::map<uint64_t, std::thread> threads_;
  std::vector<uint64_t> finished_;
  uint64_t next_ = 0;
  size_t running_ = 0;  // started and not yet finished
  bool closed_ = false;
};

}  // namespace base
