#include "lib/base/open_at2.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace base {

int OpenAt2(int dirfd, const std::string& path, const open_how& how) {
  int fd;
  do {
    fd = static_cast<int>(::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace base
