// The core's handle on one page worker child (--page-worker).
//
// The child is a copy of the core program in a process group of its own,
// with a marker pipe as its descriptor 3. Operations are written to its
// input; its result lines are routed by request id to the callers waiting
// for them. When its output ends every waiting caller gets a last result
// with code io_error, and once the child has exited every process still
// holding the marker pipe is swept.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/apps/worker/protocol.h"
#include "core/system/stray_sweep/procsweep.h"
#include "lib/base/chan.h"
#include "lib/base/context.h"
#include "lib/base/process.h"

namespace fernwick::appworker {

class PageWorker {
 public:
  // Starts the child: program (the core's own executable when empty) with
  // the one argument --page-worker. Errors start "appworker: ".
  static base::Result<std::unique_ptr<PageWorker>> Start(const std::string& program = "");
  ~PageWorker();

  // Runs one command: pid_fn is called with the process id once known,
  // chunk_fn with each streamed piece. When ctx ends a kill is sent with
  // reason_fn's reason, and the final result is still awaited for 10
  // seconds. The final result, or nullopt when the child is gone or did not
  // answer the kill.
  std::optional<Result> Execute(const base::Context& ctx, const ExecOp& exec,
                                const std::function<std::string()>& reason_fn,
                                const std::function<void(int64_t)>& pid_fn,
                                const std::function<void(std::string_view stream, std::string_view bytes)>& chunk_fn);
  // Stops the child with reason: stop-all, its input closed, and after 2
  // seconds without an exit SIGKILL. Returns once the child is gone and
  // swept. Safe to call more than once.
  void Close(const std::string& reason);

  // The child's process id.
  pid_t pid() const { return pid_; }

 private:
  struct Waiter {
    base::Chan<Result> results{256};
    base::Context gone = base::WithCancel(base::Background());
  };
  PageWorker() = default;
  void Read();
  void Dispatch(std::string_view line);
  bool Send(const Op& op);

  base::Process proc_;
  pid_t pid_ = 0;
  procsweep::Pipe session_;
  std::mutex wmu_;  // writes to the child's input
  int in_fd_ = -1;  // guarded by wmu_
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Waiter>> waiters_;  // guarded by mu_
  bool closed_ = false;                                     // guarded by mu_
  std::mutex proc_mu_;                                      // signals against the reap
  bool reaped_ = false;                                     // guarded by proc_mu_
  base::Context done_ = base::WithCancel(base::Background());
  std::thread reader_;
};

}  // namespace fernwick::appworker
