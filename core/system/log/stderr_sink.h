// A non-blocking writer to the process's standard error.
//
// Standard error may be a pipe that nobody reads; a plain write would then
// block the logging task and with it every task waiting on the log's mutex.
// The sink writes without waiting and drops what the other end cannot take
// now. Pipes, FIFOs and terminals are reopened through /proc/self/fd/2 with
// O_NONBLOCK (a new open file description, so the flag does not leak to other
// holders of the same pipe); sockets are written with MSG_DONTWAIT; regular
// files, which never wait for a reader, are written directly (appended
// without the descriptor's position lock when opened for appending). A reader
// that went away (EPIPE) never raises SIGPIPE in the process. When standard
// error is /dev/null (seen once, when the sink is made) nothing is written:
// the write could change nothing.
//
// Writes of every sink of the process take turns (those to a regular file,
// which takes a line whole unless it is full, go side by side while nothing
// waits), and a line is never torn:
// a line the other end took only part of (a pipe takes more than PIPE_BUF
// bytes in pieces) keeps its rest, which goes out before any later line;
// while that rest cannot go out, later lines are dropped whole.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace fernwick::logging {

class StderrSink {
 public:
  // Looks at what standard error is now and prepares the write path.
  StderrSink();
  ~StderrSink();
  StderrSink(const StderrSink&) = delete;
  StderrSink& operator=(const StderrSink&) = delete;

  // Writes data (one or more whole lines) unless the other end cannot take
  // it now; true when all went out.
  bool Write(std::string_view data);

  // The sink of the whole process (made on first use).
  static StderrSink& Process();

  // True when standard error was /dev/null when the sink was made.
  bool discards() const { return kind_ == Kind::kDiscard; }

 private:
  enum class Kind { kDirect, kAppendFile, kNonBlockingFd, kSocket, kPollFirst, kDiscard };
  // Writes as much of data as the other end takes now; the bytes written.
  size_t WriteSome(std::string_view data);

  Kind kind_ = Kind::kDirect;
  int fd_ = 2;
  // Keeps the unwritten end of a line. REQUIRES: the writers' mutex held.
  void KeepRestLocked(std::string_view rest);

  std::string rest_;  // the unwritten end of a line begun earlier
  std::atomic<bool> has_rest_{false};
};

}  // namespace fernwick::logging
