#include "lib/base/helper_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace base {
namespace {

TEST(RunAsHelper, ChangesTheCallingThreadOnly) {
  int helper = -1;
  bool marked = false;
  std::thread([&] {
    marked = RunAsHelper();
    helper = ::sched_getscheduler(0);
  }).join();
  ASSERT_TRUE(marked);
  EXPECT_EQ(helper, SCHED_BATCH);
  EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
}

}  // namespace
}  // namespace base
