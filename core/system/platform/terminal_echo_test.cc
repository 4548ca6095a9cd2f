#include "core/system/platform/terminal_echo.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fernwick::platform {
namespace {

bool Echoes(int fd) {
  termios t;
  EXPECT_EQ(::tcgetattr(fd, &t), 0);
  return (t.c_lflag & ECHO) != 0;
}

TEST(TerminalEcho, OffAndOnAgain) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  ASSERT_TRUE(SetEcho(tty, false));
  EXPECT_FALSE(Echoes(tty));
  ASSERT_TRUE(SetEcho(tty, true));
  EXPECT_TRUE(Echoes(tty));
  ::close(tty);
  ::close(master);
}

TEST(TerminalEcho, NotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(SetEcho(fds[0], false));
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace fernwick::platform
