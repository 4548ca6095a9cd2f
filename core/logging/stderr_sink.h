// A non-blocking writer to the process's standard error.
//
// Standard error may be a pipe that nobody reads; a plain write would then
// block the logging task and with it every task waiting on the log's mutex.
// The sink writes without waiting and drops what the other end cannot take
// now. Pipes, FIFOs and terminals are reopened through /proc/self/fd/2 with
// O_NONBLOCK (a new open file description, so the flag does not leak to other
// holders of the same pipe); sockets are written with MSG_DONTWAIT; regular
// files, which never wait for a reader, are written directly. A reader that
// went away (EPIPE) never raises SIGPIPE in the process.
#pragma once

#include <string_view>

namespace fernwick::logging {

class StderrSink {
 public:
  // Looks at what standard error is now and prepares the write path.
  StderrSink();
  ~StderrSink();
  StderrSink(const StderrSink&) = delete;
  StderrSink& operator=(const StderrSink&) = delete;

  // Writes data or as much of it as fits right now; true when all went out.
  bool Write(std::string_view data);

  // The sink of the whole process (made on first use).
  static StderrSink& Process();

 private:
  enum class Kind { kDirect, kNonBlockingFd, kSocket, kPollFirst };
  Kind kind_ = Kind::kDirect;
  int fd_ = 2;
};

}  // namespace fernwick::logging
