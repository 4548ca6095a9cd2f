#include "app/apphost/host_link.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace fernwick::apphost {

std::expected<std::unique_ptr<HostLink>, LinkError> HostLink::Connect(const std::string& path) {
  if (path.empty() || path.size() > kMaxSocketPath) return std::unexpected(LinkError::kNoHost);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(LinkError::kNoHost);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  timeval limit{10, 0};
  if (r != 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
    ::close(fd);
    return std::unexpected(LinkError::kNoHost);
  }
  return std::unique_ptr<HostLink>(new HostLink(fd));
}

HostLink::~HostLink() {
  // The reader's blocking read ends once the socket is shut down.
  ::shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  ::close(fd_);
}

bool HostLink::Send(std::string_view text) {
  // The text and its line feed go out as they lie, without a copy of the
  // two together.
  char feed = '\n';
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {&feed, 1}};
  iovec* next = parts;
  size_t left = 2;
  while (left > 0) {
    msghdr m{};
    m.msg_iov = next;
    m.msg_iovlen = left;
    ssize_t n = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto sent = static_cast<size_t>(n);
    for (; left > 0 && sent >= next->iov_len; ++next, --left) sent -= next->iov_len;
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + sent;
      next->iov_len -= sent;
    }
  }
  return true;
}

std::expected<std::string, LinkError> HostLink::ReadLine() {
  std::string line;
  for (;;) {
    if (line.size() > kMaxReplyLine) return std::unexpected(LinkError::kProtocolError);
    char c;
    ssize_t n = ::read(fd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return std::unexpected(LinkError::kProtocolError);
    if (c == '\n') return line;
    line += c;
  }
}

std::expected<Launch, LinkError> HostLink::Reply() {
  auto line = ReadLine();
  if (!line) return std::unexpected(line.error());
  auto launch = DecodeLaunch(*line);
  if (!launch) return std::unexpected(LinkError::kUndecodable);
  return *launch;
}

std::expected<Launch, LinkError> HostLink::Hello(std::string_view id, long pid, std::string_view secret) {
  std::string line = "{\"type\":\"hello\",\"v\":3,\"id\":\"";
  line += id;
  line += "\",\"pid\":" + std::to_string(pid);
  line += ",\"secret\":\"";
  line += secret;
  line += "\"}";
  if (!Send(line)) return std::unexpected(LinkError::kProtocolError);
  auto launch = Reply();
  // Later reads wait for as long as the core keeps the connection.
  timeval none{0, 0};
  (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  return launch;
}

std::expected<Launch, LinkError> HostLink::Ask(const Outgoing& o) {
  if (!Send(o)) return std::unexpected(LinkError::kProtocolError);
  return Reply();
}

void HostLink::Listen(std::function<void(std::optional<std::string> line)> handler) {
  if (reader_.joinable()) return;
  reader_ = std::thread([fd = fd_, handler = std::move(handler)] {
    std::string pending;
    size_t scanned = 0;  // bytes of pending known to hold no line feed
    std::vector<char> buf(size_t{64} << 10);
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf.data(), static_cast<size_t>(n));
      if (pending.size() > kMaxPending) break;
      size_t start = 0;
      for (size_t nl; (nl = pending.find('\n', std::max(start, scanned))) != std::string::npos; start = nl + 1)
        handler(pending.substr(start, nl - start));
      pending.erase(0, start);
      scanned = pending.size();
    }
    handler(std::nullopt);
  });
}

}  // namespace fernwick::apphost
