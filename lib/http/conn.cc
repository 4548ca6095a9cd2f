#include "lib/http/conn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace http {

Conn::Conn(int fd, std::string local_addr, std::string remote_addr)
    : fd_(fd), local_(std::move(local_addr)), remote_(std::move(remote_addr)) {
  int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

Conn::~Conn() { Close(); }

void Conn::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void Conn::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Conn::CloseWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void Conn::Cork() {
  int one = 1;
  if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
}

void Conn::Uncork() {
  int zero = 0;
  if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &zero, sizeof zero);
}

base::Status Conn::WaitFor(short events, TimePoint deadline, std::string_view what) {
  if (wait_hook_) wait_hook_(wait_arg_);
  for (;;) {
    int timeout_ms = -1;
    if (deadline != TimePoint{}) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return base::Fail(fmt::format("http: {} timeout", what), base::kTimeout);
      timeout_ms = static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30));
    }
    pollfd p{fd_, events, 0};
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::FailErrno(fmt::format("http: {}", what), errno);
    }
    if (n > 0) return base::Ok();
  }
}

void Conn::Unread(std::string_view bytes) {
  // What was already given out goes first, so the new bytes land in front
  // of the unread rest and nothing read before comes back.
  pending_.erase(0, pending_off_);
  pending_off_ = 0;
  pending_.insert(0, bytes);
}

size_t Conn::TakePending(char* buf, size_t n) {
  size_t k = std::min(n, pending_.size() - pending_off_);
  std::copy_n(pending_.data() + pending_off_, k, buf);
  pending_off_ += k;
  if (pending_off_ == pending_.size()) {
    pending_.clear();
    pending_off_ = 0;
  }
  return k;
}

base::Result<size_t> Conn::Read(char* buf, size_t n) {
  for (;;) {
    auto got = TRY(ReadNow(buf, n));
    if (got) return *got;
    TRY(WaitFor(POLLIN, read_deadline_, "read"));
  }
}

base::Result<std::optional<size_t>> Conn::ReadNow(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  if (pending_off_ < pending_.size()) return TakePending(buf, n);
  if (fd_ < 0) return base::Fail("http: read on closed connection", base::kClosed);
  for (;;) {
    ssize_t got = ::recv(fd_, buf, n, 0);
    if (got >= 0) {
      drained_ = static_cast<size_t>(got) < n;
      return static_cast<size_t>(got);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      drained_ = true;
      return std::nullopt;
    }
    return base::FailErrno("http: read", errno);
  }
}

namespace {

// The first part of iov[first, count) not wholly sent after sent more bytes
// went; the part sent in part starts past them.
size_t PastSent(iovec* iov, size_t first, size_t count, size_t sent) {
  while (first < count && sent >= iov[first].iov_len) {
    sent -= iov[first].iov_len;
    ++first;
  }
  if (sent > 0) {
    iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + sent;
    iov[first].iov_len -= sent;
  }
  return first;
}

}  // namespace

base::Status Conn::Write(std::string_view data) { return WriteParts({data}); }

base::Status Conn::WriteParts(std::initializer_list<std::string_view> parts, bool more) {
  if (fd_ < 0) return base::Fail("http: write on closed connection", base::kClosed);
  // The few parts of an answer need no allocation.
  iovec few[8];
  std::vector<iovec> many;
  iovec* iov = few;
  if (parts.size() > std::size(few)) {
    many.resize(parts.size());
    iov = many.data();
  }
  size_t count = 0;
  for (auto p : parts)
    if (!p.empty()) iov[count++] = {const_cast<char*>(p.data()), p.size()};
  size_t first = 0;
  while (first < count) {
    msghdr msg{};
    msg.msg_iov = iov + first;
    msg.msg_iovlen = std::min<size_t>(count - first, IOV_MAX);
    ssize_t sent = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return base::FailErrno("http: write", errno);
      TRY(WaitFor(POLLOUT, write_deadline_, "write"));
      continue;
    }
    first = PastSent(iov, first, count, static_cast<size_t>(sent));
  }
  return base::Ok();
}

base::Result<size_t> Conn::WriteNow(std::initializer_list<std::string_view> parts) {
  if (fd_ < 0) return base::Fail("http: write on closed connection", base::kClosed);
  iovec iov[8];
  size_t count = 0;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (count == std::size(iov)) return base::Fail("http: too many parts for one write", base::kInvalid);
    iov[count++] = {const_cast<char*>(p.data()), p.size()};
  }
  size_t first = 0, total = 0;
  while (first < count) {
    msghdr msg{};
    msg.msg_iov = iov + first;
    msg.msg_iovlen = count - first;
    ssize_t sent = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return base::FailErrno("http: write", errno);
    }
    total += static_cast<size_t>(sent);
    first = PastSent(iov, first, count, static_cast<size_t>(sent));
  }
  return total;
}

namespace {

// Blocks SIGPIPE on this thread while it lives: sendfile has no
// MSG_NOSIGNAL, and a peer that went away must not end the process. A
// SIGPIPE raised meanwhile is taken away before the old mask returns.
thread_local bool pipe_signal_blocked = false;

class NoPipeSignal {
 public:
  NoPipeSignal() : skip_(pipe_signal_blocked) {
    if (skip_) return;
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~NoPipeSignal() {
    if (skip_) return;
    if (!sigismember(&old_, SIGPIPE)) {
      timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  bool skip_;
  sigset_t pipe_, old_;
};

}  // namespace

void BlockPipeSignalOnThisThread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0) pipe_signal_blocked = true;
}

base::Status Conn::SendFile(int in_fd, int64_t offset, int64_t length) {
  if (fd_ < 0) return base::Fail("http: write on closed connection", base::kClosed);
  NoPipeSignal no_pipe_signal;
  off_t off = static_cast<off_t>(offset);
  while (length > 0) {
    ssize_t sent = ::sendfile(fd_, in_fd, &off, static_cast<size_t>(std::min<int64_t>(length, 1 << 30)));
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return base::FailErrno("http: write", errno);
      TRY(WaitFor(POLLOUT, write_deadline_, "write"));
      continue;
    }
    if (sent == 0) return base::Fail("http: file ended before its size", base::kEOF);
    length -= sent;
  }
  return base::Ok();
}

std::string SockaddrText(const void* sa) {
  char buf[INET6_ADDRSTRLEN] = {};
  auto* base_sa = static_cast<const sockaddr*>(sa);
  if (base_sa->sa_family == AF_INET) {
    auto* in = static_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    return fmt::format("{}:{}", buf, ntohs(in->sin_port));
  }
  if (base_sa->sa_family == AF_INET6) {
    auto* in6 = static_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
    return fmt::format("[{}]:{}", buf, ntohs(in6->sin6_port));
  }
  return "";
}

}  // namespace http
