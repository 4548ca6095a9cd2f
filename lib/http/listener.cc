#include "lib/http/listener.h"

#include "lib/http/dial.h"
#include "lib/http/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace http {
namespace {

base::Error ClosedError() { return base::Error(fmt::format("http: accept: {}", kClosedListenerText), base::kClosed); }

class TCPListener : public Listener {
 public:
  // nodelay: the listening socket has TCP_NODELAY, which every connection
  // it accepts inherits.
  TCPListener(int fd, int port, std::string addr, bool nodelay)
      : fd_(fd), port_(port), addr_(std::move(addr)), nodelay_(nodelay) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Bound to one address, every connection's local address is that one.
    wildcard_ = addr_.starts_with("0.0.0.0:") || addr_.starts_with("[::]:");
  }
  ~TCPListener() override {
    Close();
    ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
  }

  base::Result<std::unique_ptr<Conn>> Accept() override {
    auto backoff = std::chrono::milliseconds(5);
    for (;;) {
      if (closed_.load()) return std::unexpected(ClosedError());
      // The socket does not block: a connection already queued is taken at
      // once, and the wait is only for an empty queue.
      sockaddr_storage remote{};
      socklen_t len = sizeof remote;
      int c = ::accept4(fd_, reinterpret_cast<sockaddr*>(&remote), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c < 0) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
          pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
          int n = ::poll(p, 2, -1);
          if (n < 0 && errno != EINTR) return base::FailErrno("http: accept", errno);
          continue;
        }
        if (err == EINTR || err == ECONNABORTED) continue;
        if (closed_.load()) return std::unexpected(ClosedError());
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
          // Out of descriptors for now: wait and try again, as busy servers do.
          std::this_thread::sleep_for(backoff);
          backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
          continue;
        }
        return base::FailErrno("http: accept", err);
      }
      if (!nodelay_) {
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      if (!wildcard_) return std::make_unique<Conn>(c, addr_, SockaddrText(&remote), Conn::kNonBlocking);
      sockaddr_storage local{};
      socklen_t llen = sizeof local;
      getsockname(c, reinterpret_cast<sockaddr*>(&local), &llen);
      return std::make_unique<Conn>(c, SockaddrText(&local), SockaddrText(&remote), Conn::kNonBlocking);
    }
  }

  void Close() override {
    if (closed_.exchange(true)) return;
    ::shutdown(fd_, SHUT_RDWR);  // stop taking connections into the backlog
    uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  std::string Addr() const override { return addr_; }
  int port() const { return port_; }

 private:
  int fd_;
  int wake_ = -1;
  int port_;
  std::string addr_;
  bool wildcard_ = false;  // bound to every address of the host
  bool nodelay_;
  std::atomic<bool> closed_{false};
};

class HookedListener : public Listener {
 public:
  HookedListener(std::shared_ptr<Listener> inner, AcceptHook hook) : inner_(std::move(inner)), hook_(std::move(hook)) {}
  base::Result<std::unique_ptr<Conn>> Accept() override {
    for (;;) {
      auto c = TRY(inner_->Accept());
      if (!hook_ || hook_(*c)) return c;
      c->Close();  // refused: closed without reading or writing a byte
    }
  }
  void Close() override { inner_->Close(); }
  std::string Addr() const override { return inner_->Addr(); }
  const Listener& inner() const { return *inner_; }

 private:
  std::shared_ptr<Listener> inner_;
  AcceptHook hook_;
};

}  // namespace

base::Result<std::shared_ptr<Listener>> ListenTCP(std::string_view ip, int port) {
  std::string where = JoinHostPort(ip, std::to_string(port));
  sockaddr_storage ss;
  socklen_t len = 0;
  if (auto s = IPSockaddr(ip, port, &ss, &len); !s) {
    return base::Fail(fmt::format("http: listen tcp {}: not an IP address", where), base::kInvalid);
  }
  int family = ss.ss_family;
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return base::FailErrno(fmt::format("http: listen tcp {}", where), errno);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  const bool nodelay = setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) < 0 || ::listen(fd, SOMAXCONN) < 0) {
    int err = errno;
    ::close(fd);
    return base::FailErrno(fmt::format("http: listen tcp {}", where), err);
  }
  sockaddr_storage bound{};
  socklen_t blen = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
  int actual = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return std::shared_ptr<Listener>(std::make_shared<TCPListener>(fd, actual, SockaddrText(&bound), nodelay));
}

int ListenerPort(const Listener& l) {
  if (auto* t = dynamic_cast<const TCPListener*>(&l)) return t->port();
  if (auto* h = dynamic_cast<const HookedListener*>(&l)) return ListenerPort(h->inner());
  return 0;
}

void LoopbackListeners::Close() {
  if (v4) v4->Close();
  if (v6) v6->Close();
}

bool IPv6Unavailable(const base::Error& e) {
  int err = e.Errno();
  return err == EADDRNOTAVAIL || err == EAFNOSUPPORT;
}

base::Result<LoopbackListeners> ListenLoopback(int port) {
  LoopbackListeners out;
  out.v4 = TRY(ListenTCP("127.0.0.1", port));
  out.port = ListenerPort(*out.v4);
  auto v6 = ListenTCP("::1", out.port);
  if (!v6) {
    if (port != 0 && !IPv6Unavailable(v6.error())) {
      out.v4->Close();
      return std::unexpected(v6.error());
    }
    return out;
  }
  out.v6 = *v6;
  return out;
}

InProcessListener::InProcessListener(std::string addr, size_t capacity)
    : addr_(std::move(addr)), capacity_(capacity == 0 ? 1 : capacity) {}

base::Result<std::unique_ptr<Conn>> InProcessListener::Accept() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return closed_ || !queue_.empty(); });
  if (closed_) return std::unexpected(ClosedError());
  auto c = std::move(queue_.front());
  queue_.pop_front();
  cv_.notify_all();
  return c;
}

void InProcessListener::Close() {
  std::deque<std::unique_ptr<Conn>> drop;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    closed_ = true;
    drop.swap(queue_);
  }
  cv_.notify_all();
}

bool InProcessListener::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

bool InProcessListener::Push(std::unique_ptr<Conn> conn) {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return closed_ || queue_.size() < capacity_; });
  if (closed_) {
    lk.unlock();
    conn->Close();
    return false;
  }
  queue_.push_back(std::move(conn));
  cv_.notify_all();
  return true;
}

std::shared_ptr<Listener> WithAcceptHook(std::shared_ptr<Listener> inner, AcceptHook hook) {
  return std::make_shared<HookedListener>(std::move(inner), std::move(hook));
}

}  // namespace http
