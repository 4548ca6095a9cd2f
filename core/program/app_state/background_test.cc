#include "core/program/app_state/background.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/base/address_space_testing.h"

namespace fernwick::hoststate {
namespace {

// Starts a task with no room left for a thread's stack; whether it started.
bool StartWithoutRoom() {
  Background tasks;
  if (!base::BoundAddressSpace(2 << 20)) std::_Exit(3);
  return tasks.Go("probe", [](const base::Context&) {});
}

TEST(BackgroundDeathTest, ATaskWhoseThreadCannotStartIsRefusedAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(StartWithoutRoom() ? 1 : 0), ::testing::ExitedWithCode(0), "background: cannot start probe");
}

}  // namespace
}  // namespace fernwick::hoststate
