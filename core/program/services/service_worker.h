// A background service's own worker child: the core's executable with
// --app-worker, its standard input and output piped, its standard error the
// core's, in a process group of its own and holding a marker pipe as
// descriptor 3. Its output lines go to a callback; once it has exited,
// every process still holding the marker pipe is swept and the exit
// callback runs.
//
// Thread-safe: writes are serialised; one reader task per worker (run by
// the caller's go function, which keeps the worker alive while it reads)
// hands out its lines and runs the exit callback.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/system/stray_sweep/procsweep.h"
#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/base/process.h"

namespace fernwick::svchost {

class ServiceAppWorker : public std::enable_shared_from_this<ServiceAppWorker> {
 public:
  using LineFn = std::function<void(std::string_view line)>;
  using ExitFn = std::function<void()>;
  // Runs the reader task; false when it cannot (then the worker is killed).
  using GoFn = std::function<bool(std::function<void()> task)>;

  // Starts program (the core's own executable when empty) with
  // --app-worker. Without a marker pipe the worker still starts (nothing is
  // swept then). Errors start "svchost: ".
  static base::Result<std::shared_ptr<ServiceAppWorker>> Start(LineFn on_line, ExitFn on_exit, const GoFn& go,
                                                               const std::string& program = "");

  // Writes one line and a line feed; whether it was written.
  bool Send(std::string_view line);
  // The stop line (stop-all with reason), the input closed, and after 2
  // seconds without an end SIGKILL; returns once the worker is gone and
  // swept. Later calls do nothing more than wait.
  void Close(std::string_view reason);
  pid_t pid() const { return pid_; }
  // Whether the worker has ended and been swept.
  bool Ended() const { return done_.Done(); }

 private:
  ServiceAppWorker() = default;
  void Read();

  LineFn on_line_;
  ExitFn on_exit_;
  base::Process proc_;
  pid_t pid_ = 0;
  std::optional<procsweep::Pipe> marker_;
  std::mutex wmu_;
  int in_fd_ = -1;  // guarded by wmu_
  std::mutex proc_mu_;
  bool reaped_ = false;  // guarded by proc_mu_
  base::Context done_ = base::WithCancel(base::Background());
  std::mutex reader_mu_;
  std::thread::id reader_;  // guarded by reader_mu_
};

}  // namespace fernwick::svchost
