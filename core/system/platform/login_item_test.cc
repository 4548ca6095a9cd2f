// The login item: written when it differs from what it should say, left
// alone when it already says it, removed when turned off.
#include "core/system/platform/login_item.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::platform {
namespace {

class LoginItemEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    if (old) saved_ = old;
    had_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    path_ = dir_.Sub("autostart/fernwick.desktop");
  }
  void TearDown() override {
    if (had_) setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  uint64_t Inode() { return base::Lstat(path_)->ino; }

  base::ScopedTempDir dir_;
  std::string path_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(LoginItemEntry, WrittenOnlyWhenItSaysSomethingElse) {
  ASSERT_EQ(*LoginItemPath(), path_);
  ASSERT_TRUE(SetLoginItem(true, "/opt/fernwick/bin/fernwick"));
  EXPECT_EQ(*base::ReadFile(path_), LoginItemText("/opt/fernwick/bin/fernwick"));
  EXPECT_EQ(base::Stat(path_)->perm(), 0644u);

  // Every write moves a new file into place: an unchanged inode means the
  // entry was left as it was.
  struct Step {
    const char* what;
    std::string executable;
    mode_t mode;  // the entry's mode before the step
    std::string before;  // the entry's text before the step ("" keeps it)
    bool rewritten;
  } steps[] = {
      {"the same entry", "/opt/fernwick/bin/fernwick", 0644, "", false},
      {"another executable", "/usr/local/bin/fernwick", 0644, "", true},
      {"the same entry with another mode", "/usr/local/bin/fernwick", 0600, "", true},
      {"an entry edited by hand", "/usr/local/bin/fernwick", 0644, "[Desktop Entry]\nHidden=true\n", true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (!s.before.empty()) {
      ASSERT_TRUE(base::WriteFile(path_, s.before, 0644));
    }
    ASSERT_EQ(::chmod(path_.c_str(), s.mode), 0);
    const uint64_t ino = Inode();
    ASSERT_TRUE(SetLoginItem(true, s.executable));
    EXPECT_EQ(Inode() != ino, s.rewritten);
    EXPECT_EQ(*base::ReadFile(path_), LoginItemText(s.executable));
    EXPECT_EQ(base::Stat(path_)->perm(), 0644u);
  }

  ASSERT_TRUE(SetLoginItem(false, ""));
  EXPECT_FALSE(base::Lstat(path_));
  EXPECT_TRUE(SetLoginItem(false, ""));
}

TEST_F(LoginItemEntry, NeverNamesAProgramInABuildFolder) {
  // A build folder somewhere below the source tree, and a program installed
  // beside it.
  const std::string build = dir_.Sub("src/fernwick/build/main");
  ASSERT_TRUE(base::MkdirAll(build + "/core/program/entry", 0755));
  ASSERT_TRUE(base::WriteFile(build + "/CMakeCache.txt", "# made by cmake\n", 0644));
  struct Case {
    std::string executable, build_folder;
  } cases[] = {
      {build + "/core/program/entry/fernwick", build},
      {build + "/fernwick", build},
      {dir_.Sub("src/fernwick/fernwick"), ""},
      {dir_.Sub("opt/fernwick/bin/fernwick"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(BuildFolderOf(c.executable), c.build_folder);
    base::Status st = SetLoginItem(true, c.executable);
    if (c.build_folder.empty()) {
      ASSERT_TRUE(st) << st.error().message();
      EXPECT_EQ(*base::ReadFile(path_), LoginItemText(c.executable));
      ASSERT_TRUE(SetLoginItem(false, ""));
    } else {
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().Is(kInBuildFolder)) << st.error().message();
      EXPECT_FALSE(base::Lstat(path_));
    }
  }
  // An entry written before is left as it was by a refused one.
  ASSERT_TRUE(SetLoginItem(true, "/opt/fernwick/bin/fernwick"));
  EXPECT_FALSE(SetLoginItem(true, build + "/fernwick"));
  EXPECT_EQ(*base::ReadFile(path_), LoginItemText("/opt/fernwick/bin/fernwick"));
}

}  // namespace
}  // namespace fernwick::platform
