// Conn: one connected byte stream (a TCP socket, or a connection taken over
// from the HTTP server), with read and write deadlines.
//
// Read first gives back any bytes that an earlier reader had buffered past
// what it used (see Unread), then reads the socket. A read or write that
// passes its deadline fails with code base::kTimeout; Shutdown from another
// thread makes blocked reads and writes end at once. Reads and writes may run
// on two threads at the same time, but each on one thread only.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace http {

class Conn {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Takes ownership of the connected socket fd (made non-blocking).
  Conn(int fd, std::string local_addr, std::string remote_addr);
  // For a socket already made non-blocking (accepted with SOCK_NONBLOCK).
  enum NonBlocking { kNonBlocking };
  Conn(int fd, std::string local_addr, std::string remote_addr, NonBlocking)
      : fd_(fd), local_(std::move(local_addr)), remote_(std::move(remote_addr)) {}
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Reads up to n bytes; 0 at the end of the stream.
  base::Result<size_t> Read(char* buf, size_t n);
  // Reads up to n bytes without waiting: nullopt when none are there yet,
  // 0 at the end of the stream.
  base::Result<std::optional<size_t>> ReadNow(char* buf, size_t n);
  // Writes all of data.
  base::Status Write(std::string_view data);
  // Writes all parts in order, as one gathered write where possible. With
  // more, the bytes may wait in the socket for what is written next.
  base::Status WriteParts(std::initializer_list<std::string_view> parts, bool more = false);
  // Writes parts in order as far as the socket takes them without waiting;
  // answers how many bytes went.
  base::Result<size_t> WriteNow(std::initializer_list<std::string_view> parts);
  // Writes length bytes of the file in_fd from offset, without copying them
  // through this process.
  base::Status SendFile(int in_fd, int64_t offset, int64_t length);
  // Deadline of reads; TimePoint{} (the default) means none.
  void SetReadDeadline(TimePoint t) { read_deadline_ = t; }
  // Deadline of writes; TimePoint{} means none.
  void SetWriteDeadline(TimePoint t) { write_deadline_ = t; }
  // Puts bytes in front of what Read gives next.
  void Unread(std::string_view bytes);
  // True when the last read of the socket took all it held (it gave fewer
  // bytes than asked for, or none were there): bytes that come later are
  // new to an edge-triggered poll.
  bool drained() const { return drained_; }
  // Bytes that Read will give before touching the socket.
  std::string_view pending() const { return std::string_view(pending_).substr(pending_off_); }
  // hook(arg) runs each time a read or write is about to wait for the
  // socket (on that read's or write's thread); nullptr for none.
  void SetWaitHook(void (*hook)(void* arg), void* arg) {
    wait_hook_ = hook;
    wait_arg_ = arg;
  }
  // Shuts both directions down; safe from any thread, the fd stays open.
  void Shutdown();
  // Sends end-of-stream to the peer but keeps reading.
  void CloseWrite();
  // Holds partial segments back (TCP_CORK) until Uncork, Close or
  // CloseWrite: the last bytes of an answer that ends the connection go out
  // with its end in one segment.
  void Cork();
  void Uncork();
  // The socket descriptor (-1 after Close).
  int fd() const { return fd_; }
  // Closes the socket now.
  void Close();
  // "127.0.0.1:1212", "[::1]:1212".
  const std::string& local_addr() const { return local_; }
  const std::string& remote_addr() const { return remote_; }
  // Set on connections handed back to the server through a CONNECT tunnel.
  bool tunnelled() const { return tunnelled_; }
  void set_tunnelled(bool t) { tunnelled_ = t; }

 private:
  size_t TakePending(char* buf, size_t n);
  base::Status WaitFor(short events, TimePoint deadline, std::string_view what);

  int fd_;
  std::string local_, remote_;
  std::string pending_;
  size_t pending_off_ = 0;
  TimePoint read_deadline_{};
  TimePoint write_deadline_{};
  bool tunnelled_ = false;
  bool drained_ = false;
  void (*wait_hook_)(void*) = nullptr;
  void* wait_arg_ = nullptr;
};

// The "host:port" text of a socket address (IPv6 in brackets).
std::string SockaddrText(const void* sockaddr);

}  // namespace http
