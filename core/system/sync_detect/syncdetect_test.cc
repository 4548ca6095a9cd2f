#include "core/system/sync_detect/syncdetect.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fernwick::syncdetect {
namespace {
namespace fs = std::filesystem;

class SyncDetectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("syncdetect-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    home_ = (root_ / "home").string();
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Mk(const std::string& rel) {
    auto p = fs::path(home_) / rel;
    fs::create_directories(p);
    return p.string();
  }
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
  fs::path root_;
  std::string home_;
};

TEST_F(SyncDetectTest, NamesAndSystemFolders) {
  struct Case {
    std::string rel;
    std::string label;  // empty: not found
  } cases[] = {
      {"Dropbox/work/site", "Dropbox"},
      {"dropbox/work", "Dropbox"},
      {"Sync/notes", ""},
      {"OneDrive - Contoso/a", "OneDrive - Contoso"},
      {"Dropbox (Team)/a", "Dropbox (Team)"},
      {"Documents/Dropbox/a", ""},
      {"Library/CloudStorage/GoogleDrive-me@example.com/x", "GoogleDrive"},
      {"Library/Mobile Documents/com~apple~CloudDocs/notes", "iCloud Drive"},
      {"Projects/plain", ""},
  };
  for (const auto& c : cases) {
    auto d = Detect(Mk(c.rel), home_);
    EXPECT_EQ(d.found, !c.label.empty()) << c.rel;
    EXPECT_EQ(d.label, c.label) << c.rel;
  }
}

TEST_F(SyncDetectTest, OutsideHomeNeverFound) {
  fs::create_directories(root_ / "Dropbox" / "x");
  EXPECT_FALSE(Detect((root_ / "Dropbox" / "x").string(), home_).found);
}

TEST_F(SyncDetectTest, GitWorkTrees) {
  std::string repo = Mk("code/repo");
  Write(repo + "/.git/config",
        "[core]\n\tbare = false\n[remote \"origin\"]\n\turl = git@GitHub.com:me/repo.git\n");
  auto d = Detect(Mk("code/repo/sub/dir"), home_);
  EXPECT_TRUE(d.found);
  EXPECT_EQ(d.label, "git: github.com");

  std::string nourl = Mk("code/nourl");
  Write(nourl + "/.git/config", "[remote \"origin\"]\n\tfetch = +refs/heads/*\n");
  EXPECT_EQ(Detect(nourl, home_).label, "git");

  std::string noremote = Mk("code/local");
  Write(noremote + "/.git/config", "[core]\n\tbare = false\n");
  EXPECT_FALSE(Detect(noremote, home_).found);

  // A linked work tree takes the main repository's configuration.
  std::string main_git = repo + "/.git";
  Write(main_git + "/worktrees/wt/commondir", "../..\n");
  std::string wt = Mk("code/wt");
  Write(wt + "/.git", "gitdir: " + main_git + "/worktrees/wt\n");
  EXPECT_EQ(Detect(wt, home_).label, "git: github.com");

  std::string https = Mk("code/https");
  Write(https + "/.git/config", "[remote \"up\"]\n url = https://User@Example.ORG:8443/x.git\n");
  EXPECT_EQ(Detect(https, home_).label, "git: example.org");
}

TEST_F(SyncDetectTest, GitAtHomeDoesNotCount) {
  Write(home_ + "/.git/config", "[remote \"origin\"]\n\turl = git@host:dotfiles\n");
  EXPECT_FALSE(Detect(Mk("Documents/site"), home_).found);
}

TEST(RemoteHostTest, Forms) {
  EXPECT_EQ(RemoteHost("git@github.com:a/b"), "github.com");
  EXPECT_EQ(RemoteHost("host:path"), "host");
  EXPECT_EQ(RemoteHost("./relative/path"), "");
  EXPECT_EQ(RemoteHost("dir/x:y"), "");
  EXPECT_EQ(RemoteHost("ssh://git@Host.Example:22/r"), "host.example");
}

}  // namespace
}  // namespace fernwick::syncdetect
