#include "core/system/platform/proc_net_tcp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <charconv>

namespace fernwick::platform {
namespace {

template <typename T>
bool Hex(std::string_view s, T* out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, 16);
  return ec == std::errc() && p == s.data() + s.size();
}

// "0100007F:1F90": each 8-digit word is a 32-bit value as the kernel held it
// in memory, so copying the value back gives the network-order bytes.
bool Endpoint(std::string_view s, int family, std::array<uint8_t, 16>* addr, uint16_t* port) {
  size_t colon = s.find(':');
  size_t words = family == AF_INET ? 1 : 4;
  if (colon != words * 8) return false;
  for (size_t w = 0; w < words; ++w) {
    uint32_t v;
    if (!Hex(s.substr(w * 8, 8), &v)) return false;
    memcpy(addr->data() + w * 4, &v, 4);
  }
  return Hex(s.substr(colon + 1), port);
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::vector<TcpSocketEntry> ParseProcNetTcp(std::string_view text, int family) {
  std::vector<TcpSocketEntry> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    auto f = Fields(line);
    if (f.size() < 10 || !f[0].ends_with(':')) continue;  // the heading, or garbage
    TcpSocketEntry e;
    e.family = family;
    unsigned st = 0, uid = 0;
    if (!Endpoint(f[1], family, &e.local, &e.local_port) || !Endpoint(f[2], family, &e.remote, &e.remote_port) ||
        !Hex(f[3], &st)) {
      continue;
    }
    auto [p1, ec1] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
    auto [p2, ec2] = std::from_chars(f[9].data(), f[9].data() + f[9].size(), e.inode);
    if (ec1 != std::errc() || ec2 != std::errc()) continue;
    e.state = static_cast<int>(st);
    e.uid = uid;
    out.push_back(e);
  }
  return out;
}

base::Result<std::vector<TcpSocketEntry>> ReadProcNetTcp(int family) {
  const char* path = family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::FailErrno(std::string("platform: open ") + path, errno);
  std::string text;
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return base::FailErrno(std::string("platform: read ") + path, err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ParseProcNetTcp(text, family);
}

std::string AddressText(int family, const std::array<uint8_t, 16>& addr) {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, addr.data(), buf, sizeof buf);
  return buf;
}

}  // namespace fernwick::platform
