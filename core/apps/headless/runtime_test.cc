#include "core/apps/headless/runtime.h"

#include <gtest/gtest.h>

#include "core/apps/headless/go_duration.h"

namespace fernwick::svcrun {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, VersionPicksThePermissionFlag) {
  struct Case {
    const char* version;
    const char* flag;  // nullptr: refused
  };
  const Case cases[] = {
      {"v18.20.4\n", ""},
      {"v19.9.0", ""},
      {"v20.20.2", "--experimental-permission"},
      {"v22.12.0", "--experimental-permission"},
      {"v22.13.0", "--permission"},
      {"v24.1.0", "--permission"},
      {"v16.20.2", nullptr},
      {"node", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto flag = PermissionFlag(c.version);
    if (c.flag == nullptr) {
      EXPECT_FALSE(flag) << c.version;
    } else {
      ASSERT_TRUE(flag) << c.version << ": " << flag.error().message();
      EXPECT_EQ(*flag, c.flag) << c.version;
    }
  }
}

TEST(Runtime, ArgumentsGrantReadingOnlyTheScript) {
  EXPECT_EQ(RuntimeArgs("--permission", "/opt/svc.cjs"),
            (std::vector<std::string>{"--permission", "--allow-fs-read=/opt/svc.cjs", "--no-addons",
                                      "--disallow-code-generation-from-strings", "/opt/svc.cjs"}));
  EXPECT_EQ(RuntimeArgs("", "/opt/svc.cjs"),
            (std::vector<std::string>{"--no-addons", "--disallow-code-generation-from-strings", "/opt/svc.cjs"}));
}

TEST(Runtime, DurationsInLogLines) {
  EXPECT_EQ(GoDuration(60s), "1m0s");
  EXPECT_EQ(GoDuration(500ms), "500ms");
  EXPECT_EQ(GoDuration(1500ms), "1.5s");
  EXPECT_EQ(GoDuration(3723s), "1h2m3s");
  EXPECT_EQ(GoDuration(0s), "0s");
  EXPECT_EQ(GoDuration(-2s), "-2s");
}

}  // namespace
}  // namespace fernwick::svcrun
