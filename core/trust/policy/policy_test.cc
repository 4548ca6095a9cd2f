#include "core/trust/policy/policy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/system/paths/case_fold.h"
#include "lib/base/file_util.h"

namespace fernwick::trust {
namespace {

class PolicyTest : public ::testing::Test {
 protected:
  PolicyTest() {
    pathrel::SetCaseInsensitiveForTesting(0);
    home_ = tmp_.Sub("home");
    for (std::string d : {"Desktop", "Documents/GitHub/site", "Documents/Notes", "Code/site", "Projects/.git",
                          "OneDrive - Acme/Documents", "Schreibtisch", "config"})
      EXPECT_TRUE(base::MkdirAll(home_ + "/" + d));
    EXPECT_TRUE(base::WriteFile(home_ + "/config/user-dirs.dirs",
                                "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                "XDG_MUSIC_DIR=\"/elsewhere/Musik\"\nXDG_TEMPLATES_DIR=\"$HOME/a/Vorlagen\"\n"));
    setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
    policy_.home = home_;
  }
  ~PolicyTest() override {
    unsetenv("XDG_CONFIG_HOME");
    pathrel::SetCaseInsensitiveForTesting(-1);
  }
  std::string H(std::string_view rest) const { return home_ + "/" + std::string(rest); }

  base::ScopedTempDir tmp_;
  std::string home_;
  Policy policy_;
};

TEST_F(PolicyTest, CanonicalRefusals) {
  struct Case {
    std::string folder, error;
  };
  ASSERT_TRUE(base::MkdirAll(tmp_.Sub("outside")));
  ASSERT_TRUE(base::Symlink(tmp_.Sub("outside"), H("out-link")));
  const Case cases[] = {
      {home_, home_ + " is outside your home folder"},
      {H("Projects/.git"), H("Projects/.git") + " is a hidden folder"},
      {H("out-link"), tmp_.Sub("outside") + " is outside your home folder"},
  };
  for (const auto& c : cases) {
    auto got = policy_.Canonical(c.folder);
    ASSERT_FALSE(got) << c.folder;
    EXPECT_EQ(got.error().message(), c.error);
  }
  auto missing = policy_.Canonical(H("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("cannot resolve folder: ")) << missing.error().message();

  auto ok = policy_.Canonical(H("Code/./site"));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, H("Code/site"));
  policy_.guard = [&](const std::string& f) { return f == H("Code/site"); };
  auto guarded = policy_.Canonical(H("Code/site"));
  ASSERT_FALSE(guarded);
  EXPECT_EQ(guarded.error().message(), H("Code/site") + " is used by Fernwick and can't be trusted");
}

TEST_F(PolicyTest, PersonalFolders) {
  EXPECT_TRUE(policy_.IsPersonal(H("desktop")));
  EXPECT_FALSE(policy_.IsPersonal(H("Desktop/Notes")));
  EXPECT_TRUE(policy_.IsPersonal(H("OneDrive - Acme")));
  EXPECT_TRUE(policy_.IsPersonal(H("OneDrive - Acme/Documents")));
  EXPECT_TRUE(policy_.IsPersonal(H("Schreibtisch")));  // a localised XDG folder in home
  EXPECT_FALSE(policy_.IsPersonal(H("a/Vorlagen")));    // not directly in home
  EXPECT_FALSE(policy_.IsPersonal(home_));
  EXPECT_TRUE(policy_.IsPersonal(H("Dropbox")));

  EXPECT_TRUE(policy_.RefuseSteered(home_));
  EXPECT_TRUE(policy_.RefuseSteered(H("Documents/Notes")));
  EXPECT_FALSE(policy_.RefuseSteered(H("Code/site")));

  ASSERT_TRUE(base::Symlink(H("Desktop"), H("Code/desk")));
  EXPECT_TRUE(policy_.RefuseOwnFolder(H("Documents/GitHub")));
  EXPECT_TRUE(policy_.RefuseOwnFolder(home_));
  EXPECT_TRUE(policy_.RefuseOwnFolder(H("Code/desk")));  // the same folder on disk
  EXPECT_FALSE(policy_.RefuseOwnFolder(H("Documents/GitHub/site")));
  EXPECT_FALSE(policy_.RefuseOwnFolder(H("Documents/Notes")));
}

}  // namespace
}  // namespace fernwick::trust
