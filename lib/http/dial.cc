#include "lib/http/dial.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "lib/http/url.h"

namespace http {

base::Status IPSockaddr(std::string_view ip, int port, sockaddr_storage* ss, socklen_t* len) {
  *ss = sockaddr_storage{};
  std::string ip_text(ip);
  if (inet_pton(AF_INET, ip_text.c_str(), &reinterpret_cast<sockaddr_in*>(ss)->sin_addr) == 1) {
    auto* in = reinterpret_cast<sockaddr_in*>(ss);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    *len = sizeof(sockaddr_in);
    return base::Ok();
  }
  if (inet_pton(AF_INET6, ip_text.c_str(), &reinterpret_cast<sockaddr_in6*>(ss)->sin6_addr) == 1) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(ss);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    *len = sizeof(sockaddr_in6);
    return base::Ok();
  }
  return base::Fail(fmt::format("{}: not an IP address", JoinHostPort(ip, std::to_string(port))), base::kInvalid);
}

base::Result<std::unique_ptr<Conn>> DialTCP(std::string_view ip, int port, const base::Context& ctx,
                                            Conn::TimePoint deadline) {
  std::string where = JoinHostPort(ip, std::to_string(port));
  sockaddr_storage ss;
  socklen_t len = 0;
  if (auto s = IPSockaddr(ip, port, &ss, &len); !s) return base::Fail("http: dial " + s.error().message(), base::kInvalid);
  TRY(ctx.Err());
  int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return base::FailErrno(fmt::format("http: dial {}", where), errno);
  auto fail = [&](int err) {
    ::close(fd);
    return base::FailErrno(fmt::format("http: dial {}", where), err);
  };
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) < 0) {
    if (errno != EINPROGRESS && errno != EINTR) return fail(errno);
    int done_fd = ctx.DoneFd();
    for (;;) {
      int timeout_ms = -1;
      if (deadline != Conn::TimePoint{}) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          ::close(fd);
          return base::Fail(fmt::format("http: dial {}: timed out", where), base::kTimeout);
        }
        timeout_ms = static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30));
      }
      pollfd p[2] = {{fd, POLLOUT, 0}, {done_fd, POLLIN, 0}};
      int n = ::poll(p, done_fd >= 0 ? 2 : 1, timeout_ms);
      if (n < 0 && errno != EINTR) return fail(errno);
      if (ctx.Done()) {
        ::close(fd);
        return base::Fail(ctx.Err().error());
      }
      if (n > 0 && p[0].revents) break;
    }
    int err = 0;
    socklen_t elen = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) < 0) err = errno;
    if (err != 0) return fail(err);
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_storage local{};
  socklen_t llen = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen);
  return std::make_unique<Conn>(fd, SockaddrText(&local), SockaddrText(&ss));
}

}  // namespace http
