// Deadline-bound reads, writes and connects on stream sockets, for the
// single-instance channel. Every call takes an absolute deadline on the
// steady clock and gives a kTimeout error once it has passed; sockets are
// used with MSG_DONTWAIT and MSG_NOSIGNAL, so nothing here blocks past its
// deadline or raises SIGPIPE.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::platform {

using Deadline = std::chrono::steady_clock::time_point;

// now + d.
Deadline DeadlineIn(std::chrono::milliseconds d);
// Writes all of data before the deadline.
base::Status WriteAllBy(int fd, std::string_view data, Deadline deadline);
// Reads up to n bytes as soon as some are there; 0 means the end of the stream.
base::Result<size_t> ReadSomeBy(int fd, char* buf, size_t n, Deadline deadline);
// Reads exactly n bytes; a short stream gives a kEOF error.
base::Result<std::string> ReadExactBy(int fd, size_t n, Deadline deadline);
// Connects a new Unix-domain stream socket to path; with a timeout the
// connect gives up after it. The socket comes back close-on-exec.
base::Result<int> ConnectUnix(const std::string& path, std::optional<std::chrono::milliseconds> timeout);

// Closes the descriptor when it goes out of scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd();
  ScopedFd(ScopedFd&& o) noexcept : fd_(o.release()) {}
  ScopedFd& operator=(ScopedFd&& o) noexcept;
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_;
};

}  // namespace fernwick::platform
