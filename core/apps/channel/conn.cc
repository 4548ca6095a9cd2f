#include "core/apps/channel/conn.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace fernwick::pageapps {

namespace {

bool NonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

base::Result<std::shared_ptr<Conn>> Conn::Socket(int fd) {
  if (!NonBlocking(fd)) {
    int err = errno;
    ::close(fd);
    return std::unexpected(base::Error::FromErrno("pageapps: cannot set up the connection", err));
  }
  return std::shared_ptr<Conn>(new Conn(fd, fd, true, nullptr));
}

base::Result<std::shared_ptr<Conn>> Conn::Pipes(int read_fd, int write_fd, std::function<void()> on_expire) {
  if (!NonBlocking(read_fd) || !NonBlocking(write_fd)) {
    int err = errno;
    ::close(read_fd);
    ::close(write_fd);
    return std::unexpected(base::Error::FromErrno("pageapps: cannot set up the connection", err));
  }
  return std::shared_ptr<Conn>(new Conn(read_fd, write_fd, false, std::move(on_expire)));
}

Conn::Conn(int rfd, int wfd, bool socket, std::function<void()> on_expire)
    : rfd_(rfd), wfd_(wfd), socket_(socket), on_expire_(std::move(on_expire)) {}

Conn::~Conn() { Close(); }

ssize_t Conn::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(rfd_, buf, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t Conn::Write(const char* data, size_t n) {
  for (;;) {
    ssize_t put = socket_ ? ::send(wfd_, data, n, MSG_NOSIGNAL) : ::write(wfd_, data, n);
    if (put >= 0 || errno != EINTR) return put;
  }
}

void Conn::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  ::close(rfd_);
  if (wfd_ != rfd_) ::close(wfd_);
}

bool Conn::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void Conn::Expire() {
  std::function<void()> run;
  {
    std::lock_guard lock(mu_);
    if (!socket_ && !expired_) {
      expired_ = true;
      run = on_expire_;
    }
  }
  if (run) run();
}

}  // namespace fernwick::pageapps
