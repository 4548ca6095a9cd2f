// The starter that runs an app's agent inside the app window's own worker
// (--app-worker) instead of as a child of the core: a process description
// becomes a streamed "exec" of the worker, the run a WorkerProc that waits,
// kills and knows its process id like a local process; agy's copy of the
// folder is a "copy-view" of the worker.
//
// A run ends with its worker's last result, when the window fails its
// waiting requests, or kKillWait after a kill the worker never answered.
// End errors: "exit status N", "the agent was ended by a signal", "the
// agent was <end>" ("stopped", "timeout", ...), kFolderDenied for a refused
// folder, kWorkerGone for any other code. A too-big folder copy gives the folder copier's own error.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/agents/tool_agents/agent_call.h"
#include "core/apps/app_ai/worker_link.h"

namespace fernwick::appai {

inline constexpr std::chrono::seconds kKillWait{10};
inline constexpr std::chrono::seconds kCopyViewWait{120};
// Room for results not yet taken by a run's relay.
inline constexpr size_t kRunResults = 256;

// The end error of a run's last result (none for a clean exit).
base::Status AgentEnd(const appworker::Result& last);

class WorkerProc : public runner::Process {
 public:
  // REQUIRES: results is open under id in link; the run's "exec" was sent.
  WorkerProc(const base::Context& ctx, WorkerLink* link, std::string id, std::shared_ptr<Waiting> results,
             runner::Sink* out,
             runner::Sink* err, std::chrono::steady_clock::duration kill_wait);
  // Kills what still runs and returns once the relay has ended.
  ~WorkerProc() override;

  base::Status Kill() override;
  int Pid() const override { return pid_.load(); }
  base::Status Wait() override;
  int ExitCode() const override;

 private:
  void Relay(base::Context run);
  void SendKill();
  void Finish(base::Status end, std::optional<int> exit);

  WorkerLink* link_;
  const std::string id_;
  std::shared_ptr<Waiting> results_;
  runner::Sink* out_;
  runner::Sink* err_;
  const std::chrono::steady_clock::duration kill_wait_;
  base::Context run_;  // ends on the caller's end or Kill
  std::atomic<int> pid_{0};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;              // guarded by mu_
  base::Status end_;               // guarded by mu_, set before done_
  std::optional<int> exit_;        // guarded by mu_
  std::thread relay_;
};

class WorkerAgent : public aitools::Starter {
 public:
  // link outlives the agent and its runs.
  explicit WorkerAgent(WorkerLink* link, std::chrono::steady_clock::duration kill_wait = kKillWait)
      : link_(link), kill_wait_(kill_wait) {}

  base::Status CopyView(const base::Context& ctx, const std::string& folder, const std::string& view) override;
  // memory_limit is not used: the worker keeps its own limits.
  base::Result<std::unique_ptr<runner::Process>> Start(const base::Context& ctx, runner::Spec spec,
                                                       int64_t memory_limit) override;

 private:
  WorkerLink* link_;
  std::chrono::steady_clock::duration kill_wait_;
};

}  // namespace fernwick::appai
