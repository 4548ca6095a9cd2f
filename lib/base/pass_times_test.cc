#include "lib/base/pass_times.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>

namespace base {
namespace {

int64_t ThreadNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Keeps the thread busy until it has run for ns of processor time.
void Spin(int64_t ns) {
  const int64_t until = ThreadNs() + ns;
  volatile uint64_t x = 0;
  while (ThreadNs() < until) x = x + 1;
}

PassTime outer_pass("test.outer");
PassTime inner_pass("test.inner");
PassTime idle_pass("test.idle");
PassTime sized_pass("test.sized");

TEST(PassTime, InnerPassesCountForThemselvesOnly) {
  constexpr int64_t kMs = 1000000;
  const int64_t before = ThreadNs();
  {
    TimedPass outer(outer_pass);
    Spin(2 * kMs);
    for (int i = 0; i < 2; ++i) {
      TimedPass inner(inner_pass);
      Spin(3 * kMs);
    }
  }
  const int64_t spent = ThreadNs() - before;
  EXPECT_EQ(outer_pass.calls(), 1);
  EXPECT_EQ(inner_pass.calls(), 2);
  EXPECT_GE(inner_pass.ns(), 6 * kMs);
  EXPECT_GE(outer_pass.ns(), 2 * kMs);
  // The outer pass's time leaves the inner passes' out.
  EXPECT_LE(outer_pass.ns() + inner_pass.ns(), spent);

  const std::string text = PassTimesText();
  EXPECT_NE(text.find("test.inner 2 " + std::to_string(inner_pass.ns()) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("test.outer 1 "), std::string::npos) << text;
  EXPECT_EQ(text.find("test.idle"), std::string::npos) << text;
}

TEST(PassTime, OnlyWorkOnAWholePageIsTimed) {
  {
    TimedPass small(sized_pass, TimedPass::kWholePage - 1);
    Spin(1000000);
  }
  EXPECT_EQ(sized_pass.calls(), 0);
  {
    TimedPass page(sized_pass, TimedPass::kWholePage);
    Spin(1000000);
  }
  EXPECT_EQ(sized_pass.calls(), 1);
  EXPECT_GE(sized_pass.ns(), 1000000);
}

}  // namespace
}  // namespace base
