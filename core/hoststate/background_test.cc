#include "core/hoststate/background.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fernwick::hoststate {
namespace {

// The bytes of address space this process has mapped now.
size_t Mapped() {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(pages) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Starts a task with no room left for a thread's stack; whether it started.
bool StartWithoutRoom() {
  Background tasks;
  const size_t room = Mapped() + (2 << 20);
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
