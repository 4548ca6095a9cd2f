// The learned login PATH: asked once, remembered even when empty, and how
// it is set in an environment.
#include "core/agents/clean_env/login_path.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fernwick::runner {
namespace {

class LoginPath : public ::testing::Test {
 protected:
  void TearDown() override { SetLoginPathProbe(ProbeLoginShellPath); }
};

TEST_F(LoginPath, AskedOnceUnlessFresh) {
  int asked = 0;
  SetLoginPathProbe([&] {
    ++asked;
    return std::string("/login/bin");
  });
  auto env = WithLoginPath(std::vector<std::string>{"A=1"});
  EXPECT_EQ(env, (std::vector<std::string>{"A=1", "PATH=/login/bin"}));
  (void)LoginEnv();
  EXPECT_EQ(asked, 1);
  (void)WithFreshLoginPath(std::nullopt);
  EXPECT_EQ(asked, 2);
}

TEST_F(LoginPath, EmptyAnswerIsRememberedAndLeavesEnvironmentsAlone) {
  int asked = 0;
  SetLoginPathProbe([&] {
    ++asked;
    return std::string();
  });
  EXPECT_EQ(LoginEnv(), OwnEnv());
  EXPECT_EQ(WithLoginPath(std::vector<std::string>{"PATH=/x"}), std::vector<std::string>{"PATH=/x"});
  EXPECT_EQ(asked, 1);
}

TEST_F(LoginPath, ReplacesThePathEntryWhateverItsCase) {
  SetLoginPathProbe([] { return std::string("/l"); });
  EXPECT_EQ(WithLoginPath(std::vector<std::string>{"A=1", "Path=/old", "PATH=/second"}),
            (std::vector<std::string>{"A=1", "PATH=/l", "PATH=/second"}));
}

TEST_F(LoginPath, ProbeAsksTheLoginShell) {
  const char* saved = getenv("SHELL");
  std::string keep = saved ? saved : "";
  setenv("SHELL", "", 1);
  EXPECT_EQ(ProbeLoginShellPath(), "");
  setenv("SHELL", "/bin/sh", 1);
  EXPECT_FALSE(ProbeLoginShellPath().empty());
  setenv("SHELL", "/bin/false", 1);
  EXPECT_EQ(ProbeLoginShellPath(), "");
  if (saved) setenv("SHELL", keep.c_str(), 1); else unsetenv("SHELL");
}

}  // namespace
}  // namespace fernwick::runner
