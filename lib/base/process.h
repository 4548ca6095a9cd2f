// Child processes: start with pipes, signal, wait with a bound, run to the end.
//
// A child starts in its own process group (so KillGroup reaches its own
// children too), with the signal mask and dispositions reset and no descriptor
// of ours except the three it is given. Its standard streams are each a pipe
// to us, /dev/null, or inherited. A Process not yet waited for is killed
// (whole group, SIGKILL) and reaped when destroyed, so no zombie is left.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace base {

enum class Stdio { kNull, kPipe, kInherit };

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no '/'
  // When set, the program to run, used as it is; argv[0] is then only the
  // name the program is given.
  std::string program;
  // When set, replaces the whole environment of the child.
  std::optional<std::map<std::string, std::string>> env;
  // When set, the child's environment exactly, entries NAME=value in this
  // order (an empty list: no variables at all). Wins over env.
  std::optional<std::vector<std::string>> env_entries;
  std::string dir;  // working folder; "" keeps ours
  Stdio in = Stdio::kNull;
  Stdio out = Stdio::kPipe;
  Stdio err = Stdio::kPipe;
  // Standard error goes wherever standard output goes (err is ignored).
  bool err_to_out = false;
  bool new_session = false;  // setsid() in place of a new process group
  // Descriptors of ours that the child gets as 3, 4, ... in this order (the
  // caller keeps and closes its own copies).
  std::vector<int> extra_fds;
  // Run keeps at most this many bytes of stdout and of stderr; the rest is
  // read and dropped (0: no limit).
  size_t capture_limit = 0;
};

struct ExitStatus {
  int code = -1;   // exit code when the child exited, else -1
  int signal = 0;  // the signal that ended it, else 0
  // True for exit code 0.
  bool ok() const { return signal == 0 && code == 0; }
  // "exit status N" or "signal: killed" in Go's words.
  std::string ToString() const;
};

class Process {
 public:
  // Starts a child; a missing program gives kNotExist.
  static Result<Process> Start(const ProcessOptions& opts);

  Process() = default;
  Process(Process&& o) noexcept;
  Process& operator=(Process&& o) noexcept;
  ~Process();

  pid_t pid() const { return pid_; }
  // Our ends of the pipes (-1 when that stream is not a pipe or was closed).
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  // A descriptor that becomes readable when the child ends (-1 when the
  // kernel has none, or once reaped). Owned by the Process.
  int exit_fd() const { return pidfd_; }
  // A descriptor of the caller's own (close-on-exec) that becomes readable
  // when the child ends, for a watcher on another thread: unlike exit_fd it
  // stays valid when the child is reaped. The caller closes it. -1 when the
  // kernel has none or the child was already reaped.
  int DupExitFd() const;

  // Writes all of data to the child's stdin pipe.
  Status WriteStdin(std::string_view data);
  // Closes our end of the stdin pipe (the child sees end of input).
  void CloseStdin();
  // Closes our ends of the stdout and stderr pipes.
  void CloseStdout();
  void CloseStderr();
  // Reads the child's stdout pipe to its end.
  Result<std::string> ReadStdoutAll();
  // Reads the child's stderr pipe to its end.
  Result<std::string> ReadStderrAll();

  // Feeds input to the child's stdin pipe (then closes it) and hands each
  // piece of its stdout (stream 1) and stderr (stream 2) to sink as it
  // arrives, until the child has ended and both pipes have ended too, or
  // grace has passed after the child ended (a descendant holding them open
  // does not hold us). The child is not reaped (see Ended). REQUIRES: no other thread reads these pipes.
  Status Pump(std::string_view input, const std::function<void(int stream, std::string_view bytes)>& sink,
              std::chrono::steady_clock::duration grace);

  // Sends sig to the child itself.
  Status Signal(int sig);
  // Sends sig to the child's whole process group.
  Status KillGroup(int sig = 9);

  // Blocks until the child ends and reaps it.
  Result<ExitStatus> Wait();
  // Waits at most d: the status when it ended, empty when still running.
  Result<std::optional<ExitStatus>> WaitFor(std::chrono::steady_clock::duration d);
  // True once the child has been reaped.
  bool Exited() const { return reaped_; }
  // Whether the child has ended, without reaping it: until Wait, its process
  // id (and so its group id) cannot be taken by another process.
  Result<bool> Ended() const;

 private:
  void CloseAll();
  // Kills and reaps a child not yet waited for, closes every descriptor.
  void Reset();
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
};

struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;  // the child's group was killed at the timeout
  bool canceled = false;   // the child's group was killed because ctx ended
  bool truncated = false;  // output past capture_limit was dropped
};

// Runs a child to its end, feeding input on stdin and capturing stdout and
// stderr. When timeout passes (or ctx ends) the whole group is killed with
// SIGKILL and the result says so. Only failures to start are errors; a
// non-zero exit is reported in status.
Result<RunResult> Run(const ProcessOptions& opts, std::string_view input,
                      std::chrono::steady_clock::duration timeout, const Context& ctx = Background());
// Run with just argv (stdin from input, stdout and stderr captured).
Result<RunResult> Run(const std::vector<std::string>& argv, std::string_view input,
                      std::chrono::steady_clock::duration timeout);

// True when the process runs with the effective user id 0.
bool RunsAsRoot();

// Writes all of data to a pipe (or socket) descriptor; a reader that is
// gone gives an EPIPE error (context: ...), never SIGPIPE.
Status WritePipeAll(int fd, std::string_view data, std::string_view context);

// One write(2) to a pipe (or socket) descriptor, as WritePipeAll makes
// them (again on EINTR, a reader that is gone giving EPIPE, never SIGPIPE):
// what was written, or -1 with errno (EAGAIN when a non-blocking
// descriptor has no room).
ssize_t WritePipeOnce(int fd, std::string_view data);

// Ignores SIGPIPE for the whole process, for good: a program whose every
// write to a pipe or socket handles EPIPE calls it once at its start.
// WritePipeAll then writes plainly, without blocking the signal around each
// write (three system calls a write). Nothing may set SIGPIPE's disposition
// after it.
void IgnoreSigpipe();

// Starts a child in a new session that outlives us; it is reaped by a
// background thread if it ends while we run. Returns its pid.
Result<pid_t> StartDetached(ProcessOptions opts);

// Whether a process with this id exists and has not ended (one of another
// user counts; one that ended and waits to be reaped does not).
bool ProcessExists(pid_t pid);
// Sends sig to the process pid; failures are ignored.
void SignalPid(pid_t pid, int sig);
// Waits at most limit for the process pid to end (exited, reaped or not:
// through its pidfd, else by polling); true once it has.
bool WaitPidExit(pid_t pid, std::chrono::milliseconds limit);

// The path of an executable named name on PATH (or name itself when it holds
// a '/' and is executable); kNotExist when none.
Result<std::string> LookPath(std::string_view name);

}  // namespace base
