// The service manager: runs headless service apps, each as one sandboxed
// runtime process driven by one worker. It starts a service when it is
// called or asked to keep running, holds at most one worker per service,
// routes calls to it, lets idle services stop, restarts crashed services
// that keep running (after 0.5 s, then 1 s, ... at most 10 s) and marks a
// service failed after 3 crashes within 60 s.
//
// It knows nothing of installed apps, grants or pages: the program turns an
// app into a Spec, answers power calls through Config.on_power_call and
// decides who may call what. Every operation may be called from any thread;
// callbacks run with no lock of the manager held, and may call back in
// (except Close, which must not be called from a callback).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/headless/runtime.h"
#include "core/apps/headless/service.h"
#include "core/apps/headless/timers.h"
#include "core/apps/headless/worker.h"
#include "core/apps/headless/worker_host.h"
#include "lib/base/context.h"
#include "lib/base/thread_set.h"

namespace fernwick::svcrun {

class Manager : private WorkerHost {
 public:
  explicit Manager(Config cfg);
  ~Manager() override;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Runs one op, starting the service if needed: the service's raw JSON
  // value ("null" for success without one) or a service error.
  base::Result<std::string> Call(const base::Context& ctx, const Spec& spec, const CallRequest& req);
  // Starts one op of a service that runs now without waiting for anything
  // (Worker::Begin): false when the op is unknown, req.args_checked is
  // unset, the service does not run or takes no call now, or the invoke
  // could not go out at once; done is then never called, and Call is the
  // caller's way on. Once true, done gets the answer exactly once.
  // others_fd: as Worker::Begin's.
  bool Begin(const base::Context& ctx, const Spec& spec, const CallRequest& req, CallDone done, int others_fd = -1);
  // Starts the service unless a usable worker runs; waits for the start.
  base::Status EnsureRunning(const Spec& spec);
  // Stops the service's worker with reason (the code of the calls it cuts
  // off) and clears a pending restart.
  void Stop(const std::string& id, std::string_view reason);
  // Stops the worker, clears the crash record, starts again when the
  // service is one that keeps running.
  base::Status Restart(const Spec& spec);
  // A snapshot of one service ("stopped" and nothing else for an id never seen).
  State GetState(const std::string& id);
  // One snapshot per service ever seen, by id in byte order.
  std::vector<State> States();
  // Stops every service and waits for every background task.
  void Close();
  // The configured runner script.
  const std::string& Script() const { return cfg_.script_path; }
  // The command line of the last runtime start, bwrap first (for tests).
  std::vector<std::string> LastRuntimeArgv() const { return launcher_.LastArgv(); }

 private:
  struct ServiceState {
    std::vector<std::chrono::steady_clock::time_point> crashes;
    bool failed = false;
    std::string last_err;
    std::string name, hash;
    bool keep = false;
    bool restart = false;  // an automatic restart is pending
  };

  // WorkerHost.
  const Config& config() const override { return cfg_; }
  Launcher& launcher() override { return launcher_; }
  Timers& timers() override { return timers_; }
  bool Track(TaskKind kind, std::function<void()> fn) override;
  bool Closed() override;
  void RemoveWorker(const std::string& id, const Worker* w) override;
  void Crashed(const std::shared_ptr<Worker>& w) override;
  void StopService(const std::string& id, std::string_view reason) override { Stop(id, reason); }
  void NotifyState(const std::string& id) override;
  void Log(const std::string& line) override;

  base::Result<std::shared_ptr<Worker>> Ensure(const base::Context& ctx, const Spec& spec);
  // REQUIRES: mu_ held.
  ServiceState& StateLocked(const Spec& spec);
  static State Derive(const std::string& id, const std::shared_ptr<Worker>& w, const ServiceState* st);
  void DelayedRestart(Spec spec, Duration delay);

  const Config cfg_;
  Launcher launcher_;
  Timers timers_;
  // One set of threads per kind of task (worker_host.h).
  base::ThreadSet readers_;
  base::ThreadSet powers_;
  base::ThreadSet chores_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Worker>> workers_;
  std::map<std::string, ServiceState> states_;
  bool closed_ = false;
  std::condition_variable closed_cv_;  // wakes delayed restarts at Close
};

}  // namespace fernwick::svcrun
