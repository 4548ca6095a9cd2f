// Test helpers of package server: a temporary home folder with files, and a
// raw HTTP/1.1 client that sends exactly the header lines it is given.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/pages/session/paths.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::server::testing {

// A home folder under a fresh temporary folder (symlinks resolved).
class TempHome {
 public:
  TempHome() : home_(tmp_.Sub("home")) { EXPECT_TRUE(base::MkdirAll(home_, 0700).has_value()); }
  const std::string& path() const { return home_; }
  // home + "/" + rel.
  std::string At(std::string_view rel) const { return base::filepath::Join(home_, rel); }
  // The temporary folder around home (outside it).
  std::string Outside(std::string_view rel) const { return tmp_.Sub(rel); }
  // Writes a file (making its folders) and answers its path.
  std::string Write(std::string_view rel, std::string_view data = "<html><body>x</body></html>") const {
    std::string p = At(rel);
    EXPECT_TRUE(base::MkdirAll(base::filepath::Dir(p), 0700).has_value());
    EXPECT_TRUE(base::WriteFile(p, data).has_value());
    return p;
  }
  std::string Mkdir(std::string_view rel) const {
    std::string p = At(rel);
    EXPECT_TRUE(base::MkdirAll(p, 0700).has_value());
    return p;
  }

 private:
  base::ScopedTempDir tmp_{"fw-server-test-"};
  std::string home_;
};

// Forces the home volume's case flag for the life of the value (tests never
// probe the real home folder); the flag goes back to case-sensitive after.
class CaseFlag {
 public:
  explicit CaseFlag(bool insensitive) { session::SetCaseInsensitiveForTesting(insensitive ? 1 : 0); }
  ~CaseFlag() { session::SetCaseInsensitiveForTesting(0); }
};

// Sets an environment variable for the life of the value, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased, last value kept
  std::string body;
};

// A connection to the loopback server on port; -1 (and a test failure) when
// none could be made.
inline int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    ADD_FAILURE() << "connect failed";
    return -1;
  }
  return fd;
}

// Sends all of data; false when the connection took less.
inline bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Sends one request with body ("Content-Length" and "Connection: close" are
// added) and reads the answer.
inline RawResponse RawRequest(int port, const std::string& method, const std::string& target,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              const std::string& body = "") {
  RawResponse out;
  int fd = ConnectLoopback(port);
  if (fd < 0) return out;
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  req += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)SendAll(fd, req);
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) {
    ADD_FAILURE() << "no answer header: " << data;
    return out;
  }
  auto lines = base::Split(data.substr(0, end), "\r\n");
  auto parts = base::SplitN(lines[0], " ", 3);
  if (parts.size() >= 2) out.status = std::atoi(parts[1].c_str());
  for (size_t i = 1; i < lines.size(); ++i) {
    auto c = base::Cut(lines[i], ":");
    out.headers[base::ToLower(c.before)] = base::TrimSpace(c.after);
  }
  out.body = data.substr(end + 4);
  if (out.headers["transfer-encoding"] == "chunked") {
    std::string decoded, rest = out.body;
    for (;;) {
      size_t nl = rest.find("\r\n");
      if (nl == std::string::npos) break;
      size_t len = std::strtoul(rest.substr(0, nl).c_str(), nullptr, 16);
      if (len == 0) break;
      decoded += rest.substr(nl + 2, len);
      rest = rest.substr(nl + 2 + len + 2);
    }
    out.body = decoded;
  }
  return out;
}

}  // namespace fernwick::server::testing
