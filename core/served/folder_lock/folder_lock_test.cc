#include "core/served/folder_lock/folder_lock.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace fernwick::folderlock {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fw-flock-XXXXXX";
    dir_ = mkdtemp(tmpl);
    locks_ = dir_ + "/state/locks";
    folder_ = dir_ + "/served";
    mkdir(folder_.c_str(), 0700);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_, locks_, folder_;
};

TEST_F(FolderLockTest, SecondHolderInTheProcessIsBusyUntilRelease) {
  auto first = Acquire(locks_, folder_);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  struct stat st;
  ASSERT_EQ(stat(locks_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = Acquire(locks_, folder_);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(IsBusy(second.error()));
  EXPECT_EQ(second.error().message(), "another process is serving this folder");

  EXPECT_TRUE(first->Release().has_value());
  EXPECT_TRUE(first->Release().has_value());  // again: nothing
  auto third = Acquire(locks_, folder_);
  ASSERT_TRUE(third.has_value());

  std::string file = locks_ + "/" + LockName(folder_);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Slurp(file), std::to_string(getpid()) + "\n" + folder_ + "\n");
  ASSERT_TRUE(third->Release().has_value());
  EXPECT_EQ(Slurp(file), std::to_string(getpid()) + "\n" + folder_ + "\n");  // kept after release
}

TEST_F(FolderLockTest, AnotherProcessHoldingTheLockMakesUsBusyUntilItEnds) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    auto l = Acquire(locks_, folder_);
    (void)!write(ready[1], l ? "y" : "n", 1);
    pause();
    _exit(0);
  }
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  ASSERT_EQ(b, 'y');
  auto busy = Acquire(locks_, folder_);
  ASSERT_FALSE(busy.has_value());
  EXPECT_TRUE(IsBusy(busy.error()));
  EXPECT_EQ(Slurp(locks_ + "/" + LockName(folder_)), std::to_string(child) + "\n" + folder_ + "\n");

  kill(child, SIGKILL);  // a holder that crashes leaves the file, not the lock
  waitpid(child, nullptr, 0);
  auto mine = Acquire(locks_, folder_);
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(Slurp(locks_ + "/" + LockName(folder_)), std::to_string(getpid()) + "\n" + folder_ + "\n");
  close(ready[0]);
  close(ready[1]);
}

TEST_F(FolderLockTest, LockNamesFollowTheFolderIdentity) {
  std::string name = LockName(folder_);
  ASSERT_EQ(name.size(), 37u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u);
  EXPECT_TRUE(name.ends_with(".lock"));

  std::string moved = dir_ + "/moved";
  ASSERT_EQ(rename(folder_.c_str(), moved.c_str()), 0);
  EXPECT_EQ(LockName(moved), name);
  auto held = Acquire(locks_, moved);
  ASSERT_TRUE(held.has_value());

  // A new folder at the old path is another folder with another lock.
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  EXPECT_NE(LockName(folder_), name);
  EXPECT_TRUE(Acquire(locks_, folder_).has_value());

  // No identity: the path itself is digested.
  EXPECT_EQ(LockName("/nonexistent/fw-folder"), "b14ff33f1d7cd44224aacd5a46e00156.lock");
  EXPECT_TRUE(Acquire(locks_, "/nonexistent/fw-folder").has_value());
}

TEST_F(FolderLockTest, LockFolderFailures) {
  EXPECT_FALSE(Acquire("", folder_).has_value());
  std::string file = dir_ + "/plain-file";
  std::ofstream(file) << "x";
  auto r = Acquire(file, folder_);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(IsBusy(r.error()));
}

TEST(DefaultDirTest, EnvironmentChoosesTheFolder) {
  struct Case {
    const char* locks;   // nullptr: unset
    const char* xdg;     // nullptr: unset
    const char* home;
    const char* want;
  } cases[] = {
      {"/custom/locks", "/xdg", "/home/u", "/custom/locks"},
      {"", "/xdg", "/home/u", "/xdg/fernwick-folder-locks"},  // empty counts as unset
      {nullptr, nullptr, "/home/u", "/home/u/.config/fernwick-folder-locks"},
      {nullptr, "relative/xdg", "/home/u", "/home/u/.config/fernwick-folder-locks"},
  };
  auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  for (const auto& c : cases) {
    set("FERNWICK_FOLDER_LOCKS", c.locks);
    set("XDG_CONFIG_HOME", c.xdg);
    set("HOME", c.home);
    setenv("FERNWICK_CONFIG_BASE", "/must/not/matter", 1);
    EXPECT_EQ(DefaultDir().value_or("?"), c.want);
  }
  unsetenv("FERNWICK_FOLDER_LOCKS");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("FERNWICK_CONFIG_BASE");
  setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace fernwick::folderlock
