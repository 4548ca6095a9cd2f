// What the benchmarks that drive a site over loopback share: milliseconds
// and percentiles of timings, one keep-alive HTTP/1.1 connection, pages of
// a given size, and the
// floor every save is compared with (the same bytes written beside the file
// and renamed over it, with the file and its folder flushed).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/filepath.h"

namespace fernwick::bench {

inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The value at fraction p (0..1) of v's sorted order.
inline double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

// One keep-alive connection to 127.0.0.1:port.
class LoopbackClient {
 public:
  explicit LoopbackClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::perror("connect");
  }
  ~LoopbackClient() { ::close(fd_); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  // Sends one request (extra: header lines, each ending in CRLF) and answers
  // the status and body of its answer (status 0 when the connection ended).
  std::pair<int, std::string> Do(const std::string& method, const std::string& host, const std::string& target,
                                 const std::string& extra, const std::string& body) {
    // (The body goes from where it is, beside the header, in one call: as a
    // browser sends a page it holds, without a copy of it made first.)
    SendTwo(method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n",
            body);
    return ReadAnswer();
  }

  // Reads the next answer: its status and body (status 0 when the
  // connection ended). The header is looked at once, when it is whole: a
  // large body is read into a buffer of its size, not scanned or copied
  // again on every read.
  std::pair<int, std::string> ReadAnswer() {
    std::string data;
    char buf[65536];
    size_t end = std::string::npos, want = 0;
    for (;;) {
      if (end == std::string::npos) {
        end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
          size_t cl = data.find("Content-Length: ");
          if (cl != std::string::npos && cl < end) {
            want = end + 4 + std::stoul(data.substr(cl + 16, end - cl - 16));
            data.reserve(want);
          }
        }
      }
      if (want > 0 && data.size() >= want)
        return {std::stoi(data.substr(9, 3)), data.substr(end + 4, want - end - 4)};
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return {0, data};
      data.append(buf, static_cast<size_t>(n));
    }
  }

  // Reads the next answer, its body sent in chunks or with a length: its
  // status and body (status 0 and no body when the connection ended first).
  std::pair<int, std::string> ReadAnyAnswer() {
    std::string data, body;
    char buf[65536];
    size_t at = std::string::npos;
    auto more = [&] {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      data.append(buf, static_cast<size_t>(n));
      return true;
    };
    while ((at = data.find("\r\n\r\n")) == std::string::npos) {
      if (!more()) return {0, ""};
    }
    const int status = std::stoi(data.substr(9, 3));
    const std::string head = data.substr(0, at);
    size_t pos = at + 4;
    if (auto cl = head.find("Content-Length: "); cl != std::string::npos) {
      const size_t want = pos + std::stoul(head.substr(cl + 16));
      while (data.size() < want) {
        if (!more()) return {0, ""};
      }
      return {status, data.substr(pos, want - pos)};
    }
    for (;;) {
      size_t eol;
      while ((eol = data.find("\r\n", pos)) == std::string::npos) {
        if (!more()) return {0, ""};
      }
      const size_t n = std::stoul(data.substr(pos, eol - pos), nullptr, 16);
      while (data.size() < eol + 2 + n + 2) {
        if (!more()) return {0, ""};
      }
      if (n == 0) return {status, body};
      body.append(data, eol + 2, n);
      pos = eol + 2 + n + 2;
    }
  }

  // Milliseconds of one GET of path at host (extra: more header lines, each
  // ending in CRLF); negative, with the answer on stderr, when its status is
  // not want or its body is shorter than min_body.
  double TimedGet(const std::string& host, const std::string& path, const std::string& extra, int want,
                  size_t min_body) {
    auto t0 = std::chrono::steady_clock::now();
    Send("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n");
    auto [status, body] = ReadAnyAnswer();
    const double ms = Ms(std::chrono::steady_clock::now() - t0);
    if (status == want && body.size() >= min_body) return ms;
    std::fprintf(stderr, "http://%s%s: %d (%zu bytes)\n%s\n", host.c_str(), path.c_str(), status, body.size(),
                 body.substr(0, 400).c_str());
    return -1;
  }

  // A page's save: POST with the page's own fetch metadata and If-Match.
  std::pair<int, std::string> PostSave(const std::string& host, const std::string& target,
                                       const std::string& if_match, const std::string& body) {
    return Do("POST", host, target, "Sec-Fetch-Site: same-origin\r\nIf-Match: " + if_match + "\r\n", body);
  }

  // The connection's descriptor, for callers that read streams themselves.
  int fd() const { return fd_; }
  // Sends raw bytes.
  void Send(const std::string& s) { SendTwo(s, {}); }
  // Sends a, then b, each write taking what is left of both.
  void SendTwo(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
      iovec v[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
      const int first = a.empty() ? 1 : 0;
      ssize_t n = ::writev(fd_, v + first, 2 - first);
      if (n <= 0) return;
      size_t done = static_cast<size_t>(n);
      const size_t from_a = std::min(done, a.size());
      a.remove_prefix(from_a);
      b.remove_prefix(done - from_a);
    }
  }

 private:
  int fd_ = -1;
};

// A page of exactly size bytes whose counter paragraph says which round i
// it is, filled with copies of filler.
inline std::string CounterPage(size_t size, int i,
                               std::string_view filler = "<p>lorem ipsum dolor sit amet</p>\n") {
  std::string head = "<!DOCTYPE html><html><head><title>bench</title></head><body><p id=\"n\">" +
                     std::to_string(1000000 + i) + "</p><div>";
  std::string tail = "</div></body></html>";
  std::string fill;
  fill.reserve(size);
  while (head.size() + fill.size() + tail.size() < size) fill += filler;
  fill.resize(size - head.size() - tail.size(), ' ');
  return head + fill + tail;
}

// Writes bytes beside path and renames them over it, with both fsyncs.
inline void FloorWrite(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  size_t off = 0;
  while (off < bytes.size()) off += static_cast<size_t>(::write(fd, bytes.data() + off, bytes.size() - off));
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());
  int dir = ::open(base::filepath::Dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
}

}  // namespace fernwick::bench
