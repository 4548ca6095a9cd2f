#include "tests/livesync/stream_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace fernwick::testing {

StreamClient::StreamClient(int port, const std::string& host, const std::string& target, const std::string& extra) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    closed_ = true;
    return;
  }
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
  (void)!write(fd_, req.data(), req.size());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (raw_.find("\r\n\r\n") == std::string::npos && ReadSome(until)) {
  }
  size_t end = raw_.find("\r\n\r\n");
  if (end == std::string::npos || raw_.size() < 12) return;
  status_ = std::atoi(raw_.substr(9, 3).c_str());
  size_t pos = raw_.find("\r\n") + 2;
  while (pos < end) {
    size_t nl = raw_.find("\r\n", pos);
    std::string line = raw_.substr(pos, nl - pos);
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    header_[name] = value;
    pos = nl + 2;
  }
  raw_.erase(0, end + 4);
  if (header_["transfer-encoding"] != "chunked") {
    body_ = std::move(raw_);
    raw_.clear();
  } else {
    Dechunk();
  }
}

StreamClient::~StreamClient() {
  if (fd_ >= 0) close(fd_);
}

bool StreamClient::ReadSome(std::chrono::steady_clock::time_point until) {
  if (closed_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
  if (left <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
  char buf[65536];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  raw_.append(buf, static_cast<size_t>(n));
  return true;
}

void StreamClient::Dechunk() {
  for (;;) {
    size_t nl = raw_.find("\r\n");
    if (nl == std::string::npos) return;
    size_t n = std::strtoul(raw_.substr(0, nl).c_str(), nullptr, 16);
    if (raw_.size() < nl + 2 + n + 2) return;
    body_.append(raw_, nl + 2, n);
    raw_.erase(0, nl + 2 + n + 2);
    if (n == 0) return;
  }
}

bool StreamClient::WaitFor(const std::string& text, size_t from, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (body_.size() > from && body_.find(text, from) != std::string::npos) return true;
    bool chunked = header_.count("transfer-encoding") && header_.at("transfer-encoding") == "chunked";
    if (!ReadSome(until)) return body_.size() > from && body_.find(text, from) != std::string::npos;
    if (chunked) Dechunk();
    else {
      body_ += raw_;
      raw_.clear();
    }
  }
}

bool StreamClient::WaitClosed(std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!closed_) {
    if (!ReadSome(until) && !closed_) return false;
    Dechunk();
  }
  return true;
}

}  // namespace fernwick::testing
