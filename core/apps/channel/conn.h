// One end of the window channel: a connected Unix socket, or the pair of
// pipes of a window child (its standard output to read, its standard input to
// write). The descriptors are non-blocking; the Server's loop reads and
// writes them. Close releases them at once (the window sees the end of its
// input); for a child whose deadline passed, Expire runs on_expire (the core
// kills the child).
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>

#include "lib/base/error.h"

namespace fernwick::pageapps {

class Conn {
 public:
  // Takes the descriptors (closed by Close or when the Conn is destroyed).
  static base::Result<std::shared_ptr<Conn>> Socket(int fd);
  static base::Result<std::shared_ptr<Conn>> Pipes(int read_fd, int write_fd, std::function<void()> on_expire);

  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Reads what is there, up to n bytes: the count, 0 at the end of the
  // stream, -1 with errno (EAGAIN when nothing waits).
  ssize_t Read(char* buf, size_t n);
  // Writes what fits, as write(2) (a socket never raises SIGPIPE).
  ssize_t Write(const char* data, size_t n);
  // Runs on_expire once (children only).
  void Expire();
  // Closes the descriptors. Safe to repeat.
  void Close();
  bool closed() const;

  bool is_socket() const { return socket_; }
  // REQUIRES: not closed.
  int read_fd() const { return rfd_; }
  int write_fd() const { return wfd_; }

 private:
  Conn(int rfd, int wfd, bool socket, std::function<void()> on_expire);

  const int rfd_, wfd_;
  const bool socket_;
  std::function<void()> on_expire_;
  mutable std::mutex mu_;
  bool closed_ = false;
  bool expired_ = false;
};

}  // namespace fernwick::pageapps
