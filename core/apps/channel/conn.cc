#include "core/apps/channel/conn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace fernwick::pageapps {

namespace {

base::Status NonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return std::unexpected(base::Error::FromErrno("pageapps: connection", errno));
  }
  return {};
}

base::Result<std::pair<int, int>> WakePipe() {
  int p[2];
  if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) return std::unexpected(base::Error::FromErrno("pageapps: connection", errno));
  return std::pair{p[0], p[1]};
}

}  // namespace

base::Result<std::shared_ptr<Conn>> Conn::Socket(int fd) {
  auto wake = WakePipe();
  if (!wake || !NonBlocking(fd)) {
    ::close(fd);
    if (wake) {
      ::close(wake->first);
      ::close(wake->second);
    }
    return std::unexpected(base::Error("pageapps: cannot set up the connection"));
  }
  return std::shared_ptr<Conn>(new Conn(fd, fd, true, wake->first, wake->second, nullptr));
}

base::Result<std::shared_ptr<Conn>> Conn::Pipes(int read_fd, int write_fd, std::function<void()> on_expire) {
  auto wake = WakePipe();
  if (!wake || !NonBlocking(read_fd) || !NonBlocking(write_fd)) {
    ::close(read_fd);
    ::close(write_fd);
    if (wake) {
      ::close(wake->first);
      ::close(wake->second);
    }
    return std::unexpected(base::Error("pageapps: cannot set up the connection"));
  }
  return std::shared_ptr<Conn>(new Conn(read_fd, write_fd, false, wake->first, wake->second, std::move(on_expire)));
}

Conn::Conn(int rfd, int wfd, bool socket, int wake_r, int wake_w, std::function<void()> on_expire)
    : rfd_(rfd), wfd_(wfd), socket_(socket), wake_r_(wake_r), wake_w_(wake_w), on_expire_(std::move(on_expire)) {}

Conn::~Conn() {
  ::close(rfd_);
  if (wfd_ != rfd_) ::close(wfd_);
  ::close(wake_r_);
  ::close(wake_w_);
}

void Conn::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  char b = 1;
  (void)!::write(wake_w_, &b, 1);
  if (socket_) ::shutdown(rfd_, SHUT_RDWR);
}

bool Conn::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void Conn::SetReadDeadline(Deadline d) {
  std::lock_guard lock(mu_);
  read_deadline_ = d;
}

void Conn::Expire() {
  std::function<void()> run;
  {
    std::lock_guard lock(mu_);
    if (socket_ || expired_) return;
    expired_ = true;
    run = on_expire_;
  }
  if (run) run();
  Close();
}

int Conn::Wait(int fd, short events, Deadline deadline) {
  for (;;) {
    if (closed()) return -1;
    int timeout = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return 0;
      timeout = left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
    }
    pollfd fds[2] = {{fd, events, 0}, {wake_r_, POLLIN, 0}};
    int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (fds[1].revents != 0) return -1;
    if (fds[0].revents != 0) return 1;
  }
}

base::Result<size_t> Conn::Read(char* buf, size_t n) {
  Deadline deadline;
  {
    std::lock_guard lock(mu_);
    deadline = read_deadline_;
  }
  for (;;) {
    ssize_t got = ::read(rfd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(base::Error::FromErrno("pageapps: read", errno));
    int w = Wait(rfd_, POLLIN, deadline);
    if (w < 0) return std::unexpected(base::Error("pageapps: connection closed", base::kClosed));
    if (w == 0) {
      Expire();
      return std::unexpected(base::Error("pageapps: read deadline passed", base::kTimeout));
    }
  }
}

base::Status Conn::WriteAll(std::string_view data, Deadline deadline) {
  while (!data.empty()) {
    if (closed()) return std::unexpected(base::Error("pageapps: connection closed", base::kClosed));
    ssize_t put = socket_ ? ::send(wfd_, data.data(), data.size(), MSG_NOSIGNAL) : ::write(wfd_, data.data(), data.size());
    if (put > 0) {
      data.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return std::unexpected(base::Error::FromErrno("pageapps: write", errno));
    }
    int w = Wait(wfd_, POLLOUT, deadline);
    if (w < 0) return std::unexpected(base::Error("pageapps: connection closed", base::kClosed));
    if (w == 0) {
      Expire();
      return std::unexpected(base::Error("pageapps: write deadline passed", base::kTimeout));
    }
  }
  return {};
}

}  // namespace fernwick::pageapps
