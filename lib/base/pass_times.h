// Processor time spent in named passes over whole pages, kept for the life
// of the process, so that a benchmark can tell what one save costs and in
// which pass. A pass is a static PassTime; a TimedPass around the work adds
// the thread's processor time to it. Passes nest: time spent in an inner
// pass counts for the inner one only, so the totals add up.
//
// With FERNWICK_PASS_TIMES naming a file when the process starts, the
// totals are written into it when the process ends ("name calls ns" lines).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

class PassTime {
 public:
  // REQUIRES: a static object (it is listed for the life of the process).
  explicit PassTime(const char* name);
  PassTime(const PassTime&) = delete;
  PassTime& operator=(const PassTime&) = delete;

  void Add(int64_t ns) {
    ns_.fetch_add(ns, std::memory_order_relaxed);
    calls_.fetch_add(1, std::memory_order_relaxed);
  }
  const char* name() const { return name_; }
  int64_t ns() const { return ns_.load(std::memory_order_relaxed); }
  int64_t calls() const { return calls_.load(std::memory_order_relaxed); }

 private:
  friend std::string PassTimesText();
  const char* name_;
  std::atomic<int64_t> ns_{0}, calls_{0};
  PassTime* next_ = nullptr;
};

// Adds the thread's processor time from construction to destruction to
// pass, less the time of the passes timed inside it.
class TimedPass {
 public:
  explicit TimedPass(PassTime& pass);
  // Times only work on at least kWholePage bytes: a function that also
  // serves small inputs is not slowed by the clock's reading.
  static constexpr size_t kWholePage = 64 * 1024;
  TimedPass(PassTime& pass, size_t bytes) : TimedPass(bytes >= kWholePage ? &pass : nullptr) {}
  ~TimedPass();
  TimedPass(const TimedPass&) = delete;
  TimedPass& operator=(const TimedPass&) = delete;

 private:
  explicit TimedPass(PassTime* pass);
  PassTime* pass_;  // null: not timed
  TimedPass* outer_ = nullptr;
  int64_t start_ = 0;
  int64_t inner_ = 0;
};

// Every pass that ran, one "name calls ns" line each, in no set order.
std::string PassTimesText();

}  // namespace base
