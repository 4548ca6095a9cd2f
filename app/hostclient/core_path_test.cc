#include "app/hostclient/core_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fernwick::app::hostclient {
namespace {

TEST(CorePathBesideApp, IsFernwickInTheFolderOfThisProgram) {
  auto p = CorePathBesideApp();
  ASSERT_TRUE(p) << p.error().message();
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(*p, (self.parent_path() / "fernwick").string());
}

}  // namespace
}  // namespace fernwick::app::hostclient
