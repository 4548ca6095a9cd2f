#include "core/system/platform/terminal_echo.h"

#include <errno.h>
#include <termios.h>

namespace fernwick::platform {

base::Status SetEcho(int fd, bool on) {
  termios t;
  if (::tcgetattr(fd, &t) != 0) return base::FailErrno("platform: terminal echo", errno);
  if (on) {
    t.c_lflag |= ECHO;
  } else {
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  }
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return base::FailErrno("platform: terminal echo", errno);
  return base::Ok();
}

}  // namespace fernwick::platform
