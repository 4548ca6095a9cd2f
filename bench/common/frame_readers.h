// What the benchmarks of live relays share: plain loopback sockets, the
// JSON quoting of a page inside a frame, and readers that count how many
// sockets have seen the end of one round's frame.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fernwick::bench {

inline int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::perror("connect");
  return fd;
}

inline void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

inline std::string JSONQuote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

// Readers of N sockets, each on its own thread, that count how many have
// seen the end of round r's frame: "\"sender\":\"r<r>\",\"seq\":" followed
// by "}\n\n" (a page's own quotes are escaped inside the frame, so the
// sender text appears once, after the page).
class FrameReaders {
 public:
  void Add(int fd) {
    fds_.push_back(fd);
    threads_.emplace_back([this, fd] { Read(fd); });
  }
  void Arm(int round) {
    std::lock_guard lk(mu_);
    round_ = round;
    seen_ = 0;
  }
  // Waits at most limit until every reader saw the armed round's end.
  bool Wait(std::chrono::seconds limit) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return seen_ == static_cast<int>(fds_.size()); });
  }
  ~FrameReaders() {
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : threads_) t.join();
    for (int fd : fds_) ::close(fd);
  }

 private:
  void Read(int fd) {
    std::string window;  // the unmatched tail of what arrived
    std::vector<char> buf(1 << 20);
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n <= 0) return;
      int round;
      {
        std::lock_guard lk(mu_);
        round = round_;
      }
      const std::string marker = "\"sender\":\"r" + std::to_string(round) + "\",\"seq\":";
      window.append(buf.data(), static_cast<size_t>(n));
      size_t at = window.find(marker);
      if (at != std::string::npos && window.find("}\n\n", at) != std::string::npos) {
        window.clear();
        std::lock_guard lk(mu_);
        ++seen_;
        cv_.notify_all();
      } else if (window.size() > 256) {
        window.erase(0, window.size() - 256);
      }
    }
  }
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  int round_ = -1;
  int seen_ = 0;
};

}  // namespace fernwick::bench
