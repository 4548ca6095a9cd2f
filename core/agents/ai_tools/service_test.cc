#include "core/agents/ai_tools/service.h"

#include <gtest/gtest.h>

#include "core/agents/ai_tools/canary.h"
#include "lib/base/file_util.h"
#include "lib/base/private_dir.h"

namespace fernwick::aitools {
namespace {

TEST(Service, CloseEndsTheRunsUnderWayAndStaysUsable) {
  base::ScopedTempDir tmp;
  auto store = Store::Open(tmp.Sub("aitools"));
  ASSERT_TRUE(store);
  auto service = NewService(std::move(*store), tmp.Sub("aitools/scratch"), tmp.path(), [] {
    return std::vector<std::string>{};
  });
  ASSERT_TRUE(service) << service.error().message();
  base::Context run = (*service)->Life();
  (*service)->Close();
  EXPECT_TRUE(run.Done());
  base::Context later = (*service)->Life();
  EXPECT_FALSE(later.Done());
  // Without a reader of its own it reads the sign-in file of its home.
  EXPECT_EQ((*service)->ClaudeToken(base::Background()).error().message(), kNoClaudeSignIn);
}

TEST(Service, NotMadeOverAScratchRootOthersMayUse) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("open"), 0700));
  ASSERT_TRUE(base::Chmod(tmp.Sub("open"), 0777));
  auto store = Store::Open(tmp.Sub("aitools"));
  ASSERT_TRUE(store);
  auto service = NewService(std::move(*store), tmp.Sub("open"), tmp.path(), {});
  ASSERT_FALSE(service);
  EXPECT_TRUE(service.error().Is(base::kNotPrivate));
}

TEST(Canary, WritesTheTextAndALineFeedPrivately) {
  base::ScopedTempDir tmp;
  const std::string path = tmp.Sub("outside/deep/canary.txt");
  ASSERT_TRUE(WriteCanary(path, "fernwick-canary-1"));
  EXPECT_EQ(base::ReadFile(path).value_or(""), "fernwick-canary-1\n");
  EXPECT_EQ(base::Stat(path)->perm(), 0600u);
  EXPECT_EQ(base::Stat(tmp.Sub("outside/deep"))->perm(), 0700u);
}

}  // namespace
}  // namespace fernwick::aitools
