#include "core/system/stray_sweep/procsweep.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::procsweep {
namespace {

TEST(Sweep, KillsHoldersOfTheWriteEndButNeverItsOwnProcess) {
  auto pipe = NewPipe();
  ASSERT_TRUE(pipe.has_value());
  ASSERT_NE(pipe->handle(), 0u);
  base::ProcessOptions opts;
  opts.argv = {"sleep", "30"};
  opts.extra_fds = {pipe->write_fd()};
  auto holder = base::Process::Start(opts);
  ASSERT_TRUE(holder.has_value());
  base::ProcessOptions plain;
  plain.argv = {"sleep", "30"};
  auto bystander = base::Process::Start(plain);
  ASSERT_TRUE(bystander.has_value());
  // This process still holds the write end too: it is spared as self.
  Sweeper s{::getpid(), 0};
  EXPECT_EQ(s.Sweep({&*pipe}, 1, std::chrono::milliseconds(0)), 1);
  auto st = holder->Wait();
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->signal, SIGKILL);
  EXPECT_FALSE(*bystander->Ended());
  pipe->Close();
}

TEST(Sweep, AHolderOfTheReadEndIsNoStray) {
  auto pipe = NewPipe();
  ASSERT_TRUE(pipe.has_value());
  // A pipe made the same way, whose read end the child holds, shares
  // nothing: only write ends of the given pipe count.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  base::ProcessOptions opts;
  opts.argv = {"sleep", "30"};
  opts.extra_fds = {fds[0]};
  auto child = base::Process::Start(opts);
  ASSERT_TRUE(child.has_value());
  auto other = Inherited(fds[1], "test");
  ASSERT_TRUE(other.has_value());
  Sweeper self_only{::getpid(), 0};
  EXPECT_EQ(self_only.Sweep({&*other}, 1, std::chrono::milliseconds(0)), 0);
  EXPECT_FALSE(*child->Ended());
  ::close(fds[0]);
}

TEST(Inherited, OnlyPipesAreMarkers) {
  EXPECT_FALSE(Inherited(-1, "x").has_value());
  auto dir = base::MakeTempDir("fw-sweep-");
  ASSERT_TRUE(dir.has_value());
  int fd = ::open(dir->c_str(), O_RDONLY);
  EXPECT_FALSE(Inherited(fd, "x").has_value());
  ::close(fd);
  (void)base::RemoveAll(*dir);
}

TEST(RunningFrom, AFolderAndNotASiblingThatSharesItsName) {
  auto dir = base::MakeTempDir("fw-sweep-");
  ASSERT_TRUE(dir.has_value());
  ASSERT_TRUE(base::MkdirAll(*dir + "/App", 0755));
  ASSERT_TRUE(base::MkdirAll(*dir + "/AppOther", 0755));
  auto bytes = base::ReadFile("/bin/sleep");
  ASSERT_TRUE(bytes.has_value());
  ASSERT_TRUE(base::WriteFile(*dir + "/AppOther/tool", *bytes, 0755));
  base::ProcessOptions opts;
  opts.argv = {*dir + "/AppOther/tool", "30"};
  auto child = base::Process::Start(opts);
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(RunningFrom(*dir + "/AppOther"));
  EXPECT_FALSE(RunningFrom(*dir + "/App"));
  EXPECT_TRUE(Alive(child->pid()));
  (void)child->KillGroup(SIGKILL);
  (void)child->Wait();
  EXPECT_FALSE(Alive(child->pid()));
  EXPECT_FALSE(ForLauncher(child->pid()).has_value());
  (void)base::RemoveAll(*dir);
}

}  // namespace
}  // namespace fernwick::procsweep
