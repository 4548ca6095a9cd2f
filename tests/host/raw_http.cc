#include "tests/host/raw_http.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace fernwick::testing {

std::string RawExchange(int port, const std::string& bytes, int quiet_ms) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  (void)!write(fd, bytes.data(), bytes.size());
  std::string out;
  char buf[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

RawAnswer ParseAnswer(const std::string& raw) {
  RawAnswer a;
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || raw.size() < 12) return a;
  a.status = std::atoi(raw.substr(9, 3).c_str());
  size_t pos = raw.find("\r\n") + 2;
  while (pos < end) {
    size_t nl = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, nl - pos);
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    a.header[name] = value;
    pos = nl + 2;
  }
  size_t body = end + 4;
  if (a.header.count("content-length")) {
    size_t n = std::strtoul(a.header["content-length"].c_str(), nullptr, 10);
    a.body = raw.substr(body, n);
    a.rest = raw.substr(std::min(raw.size(), body + n));
  } else if (a.header["transfer-encoding"] == "chunked") {
    size_t p = body;
    for (;;) {
      size_t nl = raw.find("\r\n", p);
      if (nl == std::string::npos) break;
      size_t n = std::strtoul(raw.substr(p, nl - p).c_str(), nullptr, 16);
      if (n == 0) {
        a.rest = raw.substr(std::min(raw.size(), nl + 4));
        break;
      }
      a.body += raw.substr(nl + 2, n);
      p = nl + 2 + n + 2;
    }
  } else {
    a.body = raw.substr(body);
  }
  return a;
}

RawAnswer Request(int port, const std::string& host, const std::string& target, const std::string& method,
                  const std::string& extra, int quiet_ms) {
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  if (!host.empty()) req += "Host: " + host + "\r\n";
  req += extra;
  if (method == "POST" || method == "PUT") req += "Content-Length: 0\r\n";
  req += "Connection: close\r\n\r\n";
  return ParseAnswer(RawExchange(port, req, quiet_ms));
}

}  // namespace fernwick::testing
