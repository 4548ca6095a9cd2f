#include "lib/base/os_probes.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace base {

bool LockHeldElsewhere(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  // An exclusive try sees shared holders too; a shared try would be
  // granted beside them.
  bool held = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    (void)::flock(fd, LOCK_UN);
  } else {
    held = errno == EWOULDBLOCK;
  }
  ::close(fd);
  return held;
}

namespace {

// The boot time of the system in seconds since the epoch.
std::optional<int64_t> BootSeconds() {
  auto stat = ReadFileLimited("/proc/stat", 1 << 20);
  if (!stat) return std::nullopt;
  for (const std::string& line : Split(*stat, "\n")) {
    if (!HasPrefix(line, "btime ")) continue;
    try {
      return std::stoll(line.substr(6));
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> ProcessStartSeconds(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = ReadFileLimited("/proc/" + std::to_string(pid) + "/stat", 1 << 16);
  if (!stat) return std::nullopt;
  // The command name in parentheses may hold spaces; fields count from
  // after its closing parenthesis, where the third field (state) begins.
  size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string> fields = Fields(std::string_view(*stat).substr(close + 1));
  // Field 22 of the whole line (start time in clock ticks after boot) is the
  // 20th after the name.
  if (fields.size() < 20) return std::nullopt;
  long ticks = ::sysconf(_SC_CLK_TCK);
  auto boot = BootSeconds();
  if (ticks <= 0 || !boot) return std::nullopt;
  try {
    unsigned long long since_boot = std::stoull(fields[19]);
    return *boot + static_cast<int64_t>(since_boot / static_cast<unsigned long long>(ticks));
  } catch (...) {
    return std::nullopt;
  }
}

bool UnixSocketAnswers(const std::string& path, std::chrono::milliseconds timeout) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  sockaddr_un addr{};
  if (path.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS || errno == EAGAIN) {
    pollfd p{fd, POLLOUT, 0};
    int ms = static_cast<int>(timeout.count() < 0 ? 0 : timeout.count());
    if (::poll(&p, 1, ms) == 1) {
      int err = 0;
      socklen_t len = sizeof(err);
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace base
