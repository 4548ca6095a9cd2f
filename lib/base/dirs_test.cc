#include "lib/base/dirs.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace base {
namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
 public:
  void Set(const std::string& name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value, 1); else unsetenv(name.c_str());
  }
  ~EnvGuard() {
    for (auto& [k, v] : saved_) {
      if (v) setenv(k.c_str(), v->c_str(), 1); else unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Dirs, ConfigAndDataOrderOfPrecedence) {
  EnvGuard env;
  env.Set("HOME", "/home/u");
  env.Set("FW_TEST_CONFIG_BASE", nullptr);
  env.Set("FW_TEST_DATA_DIR", nullptr);
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(*HomeDir(), "/home/u");
  EXPECT_EQ(*ConfigBaseDir("FW_TEST_CONFIG_BASE"), "/home/u/.config");
  EXPECT_EQ(*DataDir("FW_TEST_DATA_DIR", "app"), "/home/u/.local/share/app");

  env.Set("XDG_CONFIG_HOME", "relative/ignored");
  env.Set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(*ConfigBaseDir("FW_TEST_CONFIG_BASE"), "/home/u/.config");
  EXPECT_EQ(*DataDir("FW_TEST_DATA_DIR", "app"), "/home/u/.local/share/app");

  env.Set("XDG_CONFIG_HOME", "/xdg/config");
  env.Set("XDG_DATA_HOME", "/xdg/data");
  EXPECT_EQ(*ConfigBaseDir("FW_TEST_CONFIG_BASE"), "/xdg/config");
  EXPECT_EQ(*DataDir("FW_TEST_DATA_DIR", "app"), "/xdg/data/app");

  env.Set("FW_TEST_CONFIG_BASE", "/override/config");
  env.Set("FW_TEST_DATA_DIR", "/override/data");
  EXPECT_EQ(*ConfigBaseDir("FW_TEST_CONFIG_BASE"), "/override/config");
  EXPECT_EQ(*DataDir("FW_TEST_DATA_DIR", "app"), "/override/data");
  EXPECT_EQ(Getenv("FW_TEST_DATA_DIR"), "/override/data");
  EXPECT_EQ(Getenv("FW_TEST_UNSET_VARIABLE"), "");
}

TEST(Dirs, DownloadsFollowsXdgUserDirOrFallsBack) {
  ScopedTempDir bin;
  EnvGuard env;
  env.Set("HOME", "/home/u");
  // A stand-in xdg-user-dir first on PATH; its answer is read from a file.
  ASSERT_TRUE(WriteFile(bin.Sub("xdg-user-dir"), "#!/bin/sh\n[ \"$1\" = DOWNLOAD ] && cat \"$ANSWER_FILE\"\n", 0755));
  env.Set("PATH", (bin.path() + ":/usr/bin:/bin").c_str());
  env.Set("ANSWER_FILE", bin.Sub("answer").c_str());

  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/Téléchargements\n", "/home/u/Téléchargements"},
      {"/home/u\n", "/home/u/Downloads"},  // nothing configured
      {"", "/home/u/Downloads"},
  };
  for (const auto& [answer, want] : cases) {
    ASSERT_TRUE(WriteFile(bin.Sub("answer"), answer));
    EXPECT_EQ(*DownloadsDir(), want) << answer;
  }
  env.Set("PATH", "/nonexistent");
  EXPECT_EQ(*DownloadsDir(), "/home/u/Downloads");
}

}  // namespace
}  // namespace base
