#include "lib/base/clock.h"

namespace base {
namespace {

class RealClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point Monotonic() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

Clock& SystemClock() {
  static RealClock* c = new RealClock();
  return *c;
}

FakeClock::FakeClock(std::chrono::system_clock::time_point start)
    : now_(start), mono_(std::chrono::steady_clock::time_point(std::chrono::hours(1))) {}

std::chrono::system_clock::time_point FakeClock::Now() const {
  std::lock_guard lk(mu_);
  return now_;
}

std::chrono::steady_clock::time_point FakeClock::Monotonic() const {
  std::lock_guard lk(mu_);
  return mono_;
}

void FakeClock::Set(std::chrono::system_clock::time_point t) {
  std::lock_guard lk(mu_);
  now_ = t;
}

void FakeClock::Advance(std::chrono::nanoseconds d) {
  std::lock_guard lk(mu_);
  now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  mono_ += d;
}

}  // namespace base
