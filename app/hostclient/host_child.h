// HostChild: one start of the core program, with its three pipes, the
// secret of this start, the drains of its two output pipes and a watch on
// its exit. Made by launch, which also writes the bootstrap line. Lives on
// the run loop's thread; its own threads only call `wake`, which must post
// to the loop and never block.
//
// Destroying a child whose process still runs kills the process's whole
// group and reaps it (lib/base's Process), so nothing it started is left
// behind.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/hostclient/exit_watch.h"
#include "app/hostclient/host_state.h"
#include "app/hostclient/pipe_drain.h"
#include "lib/base/process.h"

namespace fernwick::app::hostclient {

class HostChild {
 public:
  // Starts launch.binary with launch.arguments, the app's environment with
  // launch.environment added, and three pipes; draws a fresh secret and
  // writes the bootstrap line. Nothing when the secret cannot be drawn or
  // the process cannot be started (nothing is started then).
  static std::unique_ptr<HostChild> launch(const HostLaunch& launch, std::function<void()> wake);
  ~HostChild();

  pid_t pid() const { return pid_; }
  const std::string& secret() const { return secret_; }
  const HostPipeDrain& stdoutDrain() const { return *stdout_; }
  const HostPipeDrain& stderrDrain() const { return *stderr_; }

  // True while the process runs; reaps it once it has ended.
  bool running();
  // The termination status once ended: the exit code, or the number of the
  // signal that ended it.
  std::optional<int> status() const { return status_; }
  // Sends sig to the process while it has not been reaped.
  void signal(int sig);
  // Closes the process's standard input once; later calls do nothing.
  void closeStdin();
  bool stdinClosed() const { return stdinClosed_; }

  // Clears the flag that coalesces wakes; true when one was pending.
  // The owner calls it first thing in the task that a wake posted.
  bool takeWake() { return wakePending_.exchange(false); }

 private:
  HostChild() = default;
  void Wake();

  base::Process process_;
  pid_t pid_ = -1;
  std::string secret_;
  bool stdinClosed_ = false;
  std::optional<int> status_;
  std::function<void()> wake_;
  std::atomic<bool> wakePending_{false};
  // Declared after process_: stopped before its pipes are closed.
  std::unique_ptr<HostPipeDrain> stdout_, stderr_;
  std::unique_ptr<ExitWatch> watch_;
};

}  // namespace fernwick::app::hostclient
