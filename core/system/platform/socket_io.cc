#include "core/system/platform/socket_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fernwick::platform {
namespace {

// Waits for events on fd until the deadline; false on time-out.
base::Status WaitFor(int fd, short events, Deadline deadline) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return base::Fail("platform: i/o timeout", base::kTimeout);
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30)));
    if (r > 0) return base::Ok();
    if (r < 0 && errno != EINTR) return base::FailErrno("platform: poll", errno);
  }
}

}  // namespace

Deadline DeadlineIn(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

base::Status WriteAllBy(int fd, std::string_view data, Deadline deadline) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return base::FailErrno("platform: write", errno);
    TRY(WaitFor(fd, POLLOUT, deadline));
  }
  return base::Ok();
}

base::Result<size_t> ReadSomeBy(int fd, char* buf, size_t n, Deadline deadline) {
  while (true) {
    ssize_t r = recv(fd, buf, n, MSG_DONTWAIT);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return base::FailErrno("platform: read", errno);
    TRY(WaitFor(fd, POLLIN, deadline));
  }
}

base::Result<std::string> ReadExactBy(int fd, size_t n, Deadline deadline) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    size_t r = TRY(ReadSomeBy(fd, out.data() + got, n - got, deadline));
    if (r == 0) return base::Fail("platform: unexpected end of stream", base::kEOF);
    got += r;
  }
  return out;
}

base::Result<int> ConnectUnix(const std::string& path, std::optional<std::chrono::milliseconds> timeout) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return base::FailErrno("platform: dial " + path, ENAMETOOLONG);
  memcpy(addr.sun_path, path.data(), path.size());
  int flags = SOCK_STREAM | SOCK_CLOEXEC | (timeout ? SOCK_NONBLOCK : 0);
  ScopedFd fd(socket(AF_UNIX, flags, 0));
  if (fd.get() < 0) return base::FailErrno("platform: socket", errno);
  int r;
  do {
    r = connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // A Unix-domain connect that would wait (full backlog) says EAGAIN;
    // retry it until the time-out.
    if (!timeout || errno != EAGAIN) return base::FailErrno("platform: dial " + path, errno);
    Deadline deadline = DeadlineIn(*timeout);
    while (true) {
      usleep(1000);
      r = connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      if (r == 0 || errno == EISCONN) break;
      if (errno != EAGAIN && errno != EINTR) return base::FailErrno("platform: dial " + path, errno);
      if (std::chrono::steady_clock::now() >= deadline) {
        return base::Fail("platform: dial " + path + ": i/o timeout", base::kTimeout);
      }
    }
  }
  return fd.release();
}

ScopedFd::~ScopedFd() { reset(); }

ScopedFd& ScopedFd::operator=(ScopedFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void ScopedFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

}  // namespace fernwick::platform
