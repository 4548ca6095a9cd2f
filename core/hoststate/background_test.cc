#include "core/hoststate/background.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

#include "lib/base/address_space_testing.h"

namespace fernwick::hoststate {
namespace {

// Starts a task with no room left for a thread's stack; whether it started.
bool StartWithoutRoom() {
  Background tasks;
  const size_t room = base::MappedBytes() + (2 << 20);
  rlimit limit{room, room};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  return tasks.Go("probe", [](const base::Context&) {});
}

TEST(BackgroundDeathTest, ATaskWhoseThreadCannotStartIsRefusedAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(StartWithoutRoom() ? 1 : 0), ::testing::ExitedWithCode(0), "background: cannot start probe");
}

}  // namespace
}  // namespace fernwick::hoststate
