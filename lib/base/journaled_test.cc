#include "lib/base/journaled.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <gtest/gtest.h>

namespace base {
namespace {

// A file system that keeps nothing on a disk (tmpfs) journals nothing, asked
// again or not; a test's answer stands for every device until it is taken
// back.
TEST(JournalsGlobally, TmpfsDoesNotAndATestsAnswerStands) {
  struct statfs fs {};
  struct stat st {};
  if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != 0x01021994 || ::stat("/dev/shm", &st) != 0)
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  const uint64_t dev = st.st_dev;
  EXPECT_FALSE(JournalsGlobally(dev, "/dev/shm"));
  EXPECT_FALSE(JournalsGlobally(dev, "/dev/shm"));
  SetJournalsGloballyForTest(true);
  EXPECT_TRUE(JournalsGlobally(dev, "/dev/shm"));
  SetJournalsGloballyForTest(std::nullopt);
  EXPECT_FALSE(JournalsGlobally(dev, "/dev/shm"));
}

}  // namespace
}  // namespace base
