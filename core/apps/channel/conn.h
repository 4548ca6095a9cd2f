// One end of the window channel: a connected Unix socket, or the pair of
// pipes of a window child (its standard output to read, its standard input to
// write). Reads and writes wait at most until their deadline; Close from any
// thread wakes them. For a child, a deadline that passes while a read or a
// write waits also runs on_expire (the core kills the child) and closes the
// connection, where a socket only fails that one call.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::pageapps {

class Conn {
 public:
  using Clock = std::chrono::steady_clock;
  using Deadline = std::optional<Clock::time_point>;

  // Takes the descriptors (closed when the Conn is destroyed).
  static base::Result<std::shared_ptr<Conn>> Socket(int fd);
  static base::Result<std::shared_ptr<Conn>> Pipes(int read_fd, int write_fd, std::function<void()> on_expire);

  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Up to n bytes; 0 at the end of the stream. Errors: kTimeout when the read
  // deadline passed, kClosed after Close.
  base::Result<size_t> Read(char* buf, size_t n);
  // All of data, by the deadline given.
  base::Status WriteAll(std::string_view data, Deadline deadline);
  // The deadline of later reads (none: wait for ever).
  void SetReadDeadline(Deadline d);
  // Wakes every waiting read and write; later ones fail. Safe to repeat.
  void Close();
  bool closed() const;
  // The socket's descriptor, -1 for pipes.
  int socket_fd() const { return socket_ ? rfd_ : -1; }

 private:
  Conn(int rfd, int wfd, bool socket, int wake_r, int wake_w, std::function<void()> on_expire);
  // Waits for events on fd until deadline: 1 ready, 0 deadline passed, -1 closed.
  int Wait(int fd, short events, Deadline deadline);
  void Expire();

  const int rfd_, wfd_;
  const bool socket_;
  const int wake_r_, wake_w_;
  std::function<void()> on_expire_;
  mutable std::mutex mu_;
  Deadline read_deadline_;
  bool closed_ = false;
  bool expired_ = false;
};

}  // namespace fernwick::pageapps
