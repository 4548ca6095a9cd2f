// The clean environment: its fixed entries and how extras apply.
#include "core/agents/clean_env/clean_env.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fernwick::runner {
namespace {

TEST(CleanEnv, FixedEntriesCarryNothingOfOurs) {
  setenv("FERNWICK_TEST_SECRET", "x", 1);
  auto env = CleanEnv("/h", "/usr/bin:/bin", {});
  ASSERT_EQ(env.size(), 24u);
  EXPECT_EQ(env[0], "HOME=/h");
  EXPECT_TRUE(env[1].starts_with("USER="));
  EXPECT_EQ(env[1].substr(5), env[2].substr(8));
  EXPECT_EQ(env[3], "PATH=/usr/bin:/bin");
  EXPECT_EQ(env[4], "TMPDIR=/h");
  EXPECT_EQ(env[6], "XDG_CONFIG_HOME=/h/config");
  EXPECT_EQ(env[8], "XDG_DATA_HOME=/h/data");
  EXPECT_EQ(env[15], "GIT_CONFIG_COUNT=3");
  EXPECT_EQ(env[21], "GIT_CONFIG_VALUE_2=false");
  EXPECT_EQ(env[23], "PAGER=cat");
  for (const auto& e : env) EXPECT_FALSE(e.starts_with("FERNWICK_TEST_SECRET")) << e;
}

TEST(CleanEnv, Extras) {
  struct Case {
    std::string extra;
    bool kept;
  } cases[] = {
      {"PATH=/x", true},          {"PAGER=less", true},       {"FOO=1", true},
      {"ld_preload=/evil.so", false}, {"LD_AUDIT=/a", false},  {"DYLD_INSERT_LIBRARIES=/a", false},
      {"GIT_CONFIG_PARAMETERS=x", false}, {"git_trace=1", false}, {"GIT_PAGER=less", false},
      {"NODE_OPTIONS=--require x", false}, {"Env=/rc", false},  {"NOEQUALS", false},
      {"=v", false},              {"GIT_AUTHOR_NAME=a", true},
  };
  for (const auto& c : cases) {
    auto env = CleanEnv("/h", "/bin", {c.extra});
    bool found = std::find(env.begin(), env.end(), c.extra) != env.end();
    EXPECT_EQ(found, c.kept) << c.extra;
  }
  // Replacing keeps the position; new names are appended in order; later
  // extras win; names compare case-sensitively.
  auto env = CleanEnv("/h", "/bin", {"PATH=/a", "FOO=1", "FOO=2", "path=/b"});
  ASSERT_EQ(env.size(), 26u);
  EXPECT_EQ(env[3], "PATH=/a");
  EXPECT_EQ(env[24], "FOO=2");
  EXPECT_EQ(env[25], "path=/b");
}

}  // namespace
}  // namespace fernwick::runner
