#include "lib/base/mod_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace base {

Status SetModTime(const std::string& path, std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return FailErrno("utimensat " + path, errno);
  return Ok();
}

}  // namespace base
