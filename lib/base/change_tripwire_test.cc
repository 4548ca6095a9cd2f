#include "lib/base/change_tripwire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace base {
namespace {

TEST(ChangeTripwire, TripsOnAChangeInAWatchedFolderAndForgetsOnDrain) {
  char tmpl[] = "/tmp/tripwire-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto t = ChangeTripwire::Open();
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_TRUE((*t)->Watch(dir));
  EXPECT_FALSE((*t)->Pending());
  std::ofstream(dir + "/a.txt") << "a";
  EXPECT_TRUE((*t)->Pending());
  (*t)->Drain();
  EXPECT_FALSE((*t)->Pending());
  // A link is not watched as the folder it names.
  std::filesystem::create_directory_symlink(dir, dir + "-link");
  EXPECT_FALSE((*t)->Watch(dir + "-link"));
  std::filesystem::remove(dir + "-link");
  std::filesystem::remove_all(dir);
}

// The account's inotify instances are shared with every other program it
// runs: a process holds a bounded number of them, and one closed makes room.
TEST(ChangeTripwire, AProcessHoldsABoundedNumberAtOnce) {
  std::vector<std::unique_ptr<ChangeTripwire>> held;
  for (;;) {
    auto t = ChangeTripwire::Open();
    if (!t) {
      EXPECT_TRUE(t.error().Is(kTooLarge)) << t.error().message();
      break;
    }
    held.push_back(std::move(*t));
    ASSERT_LE(held.size(), 32u);
  }
  EXPECT_EQ(held.size(), 32u);
  held.pop_back();
  EXPECT_TRUE(ChangeTripwire::Open());
}

}  // namespace
}  // namespace base
