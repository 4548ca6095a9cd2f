#include "lib/base/wait_group.h"

#include <cstdio>
#include <cstdlib>

namespace base {

void WaitGroup::Add(int64_t n) {
  std::lock_guard lk(mu_);
  count_ += n;
  if (count_ < 0) {
    std::fputs("base: WaitGroup count below zero\n", stderr);
    std::abort();
  }
  if (count_ == 0) cv_.notify_all();
}

void WaitGroup::Wait() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return count_ == 0; });
}

bool WaitGroup::WaitFor(std::chrono::steady_clock::duration d) {
  std::unique_lock lk(mu_);
  auto now = std::chrono::steady_clock::now();
  // Saturate rather than overflow for very long waits.
  auto until = d > std::chrono::steady_clock::time_point::max() - now ? std::chrono::steady_clock::time_point::max()
                                                                      : now + d;
  return cv_.wait_until(lk, until, [&] { return count_ == 0; });
}

int64_t WaitGroup::Count() const {
  std::lock_guard lk(mu_);
  return count_;
}

}  // namespace base
