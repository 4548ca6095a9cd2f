#include "app/delegate/hand_off.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/base/file_util.h"

namespace fernwick::app::delegate {
namespace {

namespace fs = std::filesystem;

// The core's lock as a later launch reads it, and the legacy rule over it:
// a copy with the core beside it is legacy only when it holds the lock
// itself; one without is legacy whatever the lock says.
TEST(HandOff, TheLockAndTheLegacyRule) {
  const std::string dir = *base::MakeTempDir("fernwick-hand-off-");
  const std::string lock = dir + "/lock";
  struct Case {
    const char* text;
    std::optional<int32_t> pid;
  };
  for (const Case& c : std::vector<Case>{{"  4242 \n", 4242},
                                         {"\n\n+17\r\n", 17},
                                         {"-3\n", -3},
                                         {"42x\n", std::nullopt},
                                         {"pid\n", std::nullopt},
                                         {"", std::nullopt},
                                         {"99999999999\n", std::nullopt},
                                         {"12 13\n", std::nullopt}}) {
    std::ofstream(lock, std::ios::trunc) << c.text;
    EXPECT_EQ(ReadLockPID(lock), c.pid) << c.text;
  }
  EXPECT_EQ(ReadLockPID(dir + "/missing"), std::nullopt);

  const std::string withCore = dir + "/with", without = dir + "/without";
  fs::create_directories(withCore);
  fs::create_directories(without);
  std::ofstream(withCore + "/fernwick") << "#!/bin/sh\n";
  fs::permissions(withCore + "/fernwick", fs::perms::owner_all);
  std::ofstream(lock, std::ios::trunc) << "4242\n";
  EXPECT_FALSE(IsLegacy({41, withCore}, lock));
  EXPECT_TRUE(IsLegacy({4242, withCore}, lock));
  EXPECT_TRUE(IsLegacy({41, without}, lock));
  EXPECT_TRUE(IsLegacy({41, std::nullopt}, dir + "/missing"));
  EXPECT_EQ(CoreLockPath(std::optional<std::string>(dir + "/c")), dir + "/c/fernwick/lock");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fernwick::app::delegate
