// One run of one service: the sandboxed runtime process and its pipes, the
// calls in flight, the service's power calls and the idle timer. The
// manager makes a worker, starts it, hands it calls and stops it. The
// runtime's lines are handled in order by whoever holds the read turn
// (read_turn.h): a caller waiting for its answer, else the worker's reading
// task, which alone handles the end of the output and, when the runtime
// ends unasked, hands the worker to the manager's crash accounting.
//
// Lock order within the read turn: its holder takes mu_ (and any other
// lock) while handling a line; the turn's own mutex is never held then.
//
// Lock order: the manager's mutex may be held while mu_ is taken; write_mu_
// is taken before mu_ is ever needed by a writer (the line is encoded
// first), and no callback or manager call runs under mu_.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/apps/headless/call_answer.h"
#include "core/apps/headless/protocol.h"
#include "core/apps/headless/read_turn.h"
#include "core/apps/headless/service.h"
#include "core/apps/headless/timers.h"
#include "core/apps/headless/worker_host.h"
#include "lib/base/context.h"
#include "lib/base/random_bytes.h"
#include "lib/base/process.h"

namespace fernwick::svcrun {

class Worker : public std::enable_shared_from_this<Worker> {
 public:
  Worker(WorkerHost* host, Spec spec) : host_(host), spec_(std::move(spec)) {}
  ~Worker();

  const Spec& spec() const { return spec_; }

  // Starts the runtime, sends the boot line and waits for ready. REQUIRES:
  // the worker is the manager's entry with status "starting".
  base::Status Start(const base::Context& ctx);

  // Whether the manager may wait for this worker: an error "code_changed"
  // when it serves another code hash and has not stopped; else the ready
  // signal when it starts or runs and no stop is under way; else null.
  base::Result<const Signal*> Usable(const std::string& code_hash);
  // Whether the worker runs code_hash and takes calls: running, no stop
  // under way, no start failure (one look under the worker's lock, for the
  // manager's every call).
  bool Serves(const std::string& code_hash);
  // The worker's part of the service's state.
  State Snapshot();
  // The first start failure, if any.
  std::optional<base::Error> StartErr();
  // Whether the status is "running".
  bool Running();
  // Runs one call (limit zero or less: none).
  base::Result<std::string> Call(const base::Context& ctx, Duration limit, const CallRequest& req);
  // Starts one call without waiting for anything: false (nothing done, no
  // answer to come) unless the worker runs and takes calls and the invoke
  // went into the runtime's input at once, whole; the caller then makes the
  // call waiting (Call), which meets what stopped this one. Once true, done
  // is called exactly once with the answer and the progress that came in
  // one read with it (as progress_with_answer), on the thread that read the
  // answer, or met the call's end: ctx ending, the limit (zero or less:
  // none) passing, the worker stopping. req.on_progress gets the progress
  // that came before. It must return quickly and call nothing of the same
  // service. With others_fd (-1: none), the calling thread reads the answer
  // itself when nobody else reads, until it came, others_fd is readable (the
  // thread has other work) or a moment (half of ReadTurn::kCallerHold)
  // passed, looking for it without sleeping for the first tens of
  // microseconds; the reading task reads it otherwise.
  bool Begin(const base::Context& ctx, Duration limit, const CallRequest& req, CallDone done, int others_fd = -1);
  // Stops the runtime with reason and fails what is in flight; returns once
  // the process has ended (after at most about 4 s).
  void Stop(std::string_view reason);

 private:
  struct CallEntry {
    CallAnswer result;
    std::function<void(std::string_view)> progress;
    bool done = false;
    // Progress held back until the lines of its read are handled (the
    // caller's progress_with_answer is set): the answer among them takes it
    // along. Guarded by mu_.
    bool hold = false;
    std::vector<std::string> held;
  };

  struct Begun;
  // The end of a begun call, once, by whoever meets it first; an answer put
  // after the call ended (a cancel) goes nowhere.
  void EndBegun(const std::shared_ptr<Begun>& b, base::Result<std::string> r, bool cancel);
  // Begin's read of the answer on the calling thread.
  void ReadBegun(const Begun& b, int others_fd);

  base::Error Failed(base::Error err);
  // A call id: 24 lower-case hex digits, the worker's 12 random bytes with
  // the number of calls made so far added to their last eight, so ids never
  // repeat within a worker and drawing from the secure random source (a few
  // microseconds) is done once per worker, not once per call.
  std::string NextCallId();
  // Writes one whole line to the runtime's input.
  base::Status Send(const std::string& line);
  // Sends line from the reading side, which must never wait for a write:
  // the runtime may itself be waiting to write to us. The line is queued
  // and written by a chore; a runtime that lets more than kMaxQueuedBytes
  // pile up (it makes power calls without reading their answers) is ended.
  void SendLater(std::string line);
  void DrainLater();
  static constexpr size_t kMaxQueuedBytes = size_t{4} << 20;
  // Closes the runtime's input once (at once, or after a write under way).
  void CloseInput();
  // REQUIRES: mu_ held. SIGKILL to the process group, then the process.
  void KillTreeLocked();
  void KillTree();
  // Waits up to 2 s for the reading task to reap, then kills and waits 2 s more.
  void WaitExit();
  void ReadLoop();
  // Handles every whole line the reader holds; the stream's end once met.
  // Then the progress held back meanwhile goes to the calls still waiting
  // for their answers.
  std::optional<base::Error> HandleLines(LineReader& reader);
  // The progress the calls in held_ were not answered with.
  void PassHeldProgress();
  // Whether a caller whose call ends at deadline takes the read turn to
  // read its own answer: when nobody else reads and the limit leaves room
  // for a turn.
  bool TakeTurnFor(std::chrono::steady_clock::time_point deadline);
  // A caller holding the turn reading its own answer, for about
  // ReadTurn::kCallerHold at most (small ops answer well within it, and a
  // cancel is noticed after it at the latest); nothing when it did not
  // come meanwhile. Gives the turn up.
  std::optional<base::Result<std::string>> ReadOwnAnswer(const base::Context& ctx, CallEntry& entry);
  void Reap();
  // Handles one message of the runtime; its value may be moved out.
  void Handle(Message& m);
  void PowerCallStart(const Message& m);
  // The task of power call (id, serial) ended, or never started.
  void PowerCallEnded(const std::string& id, uint64_t serial);
  void Deliver(const std::string& id, base::Result<std::string> r);
  void EndCall(const std::string& id);
  void IdleFired();
  // REQUIRES: mu_ held. Arms the idle timer to fire after d.
  void ArmIdleLocked(Duration d);

  WorkerHost* const host_;
  const Spec spec_;
  const std::string id_base_ = base::RandomBytes(12);
  std::atomic<uint64_t> next_call_{0};
  Signal ready_;
  Signal read_done_;

  std::mutex write_mu_;  // before mu_; guards in_fd_
  int in_fd_ = -1;
  std::atomic<bool> closing_{false};  // the input is to be closed after the write under way

  std::mutex later_mu_;  // guards the fields below; taken with no other lock
  std::string later_;        // lines queued by SendLater
  bool draining_ = false;    // a chore writes them

  std::mutex mu_;
  base::Process proc_;
  std::unique_ptr<ReadTurn> turn_;  // made with the process, before any reading
  // Calls whose progress the lines in hand held back; touched only by the
  // holder of the read turn.
  std::vector<std::shared_ptr<CallEntry>> held_;
  bool started_ = false;   // a process was started
  bool reading_ = false;   // the reading task runs
  bool exited_ = false;    // the process was reaped
  std::string status_ = std::string(kStarting);
  int64_t pid_ = 0;
  std::chrono::system_clock::time_point started_at_{};
  std::string last_error_;
  std::optional<base::Error> start_err_;
  bool too_large_ = false;
  std::map<std::string, std::shared_ptr<CallEntry>> calls_;
  // The power calls the service may still cancel, by its id; serial tells
  // a call from a later one under the same id.
  struct PowerEntry {
    base::Context ctx;
    uint64_t serial = 0;
  };
  std::map<std::string, PowerEntry> power_;
  uint64_t power_serial_ = 0;
  // Power calls whose task has not ended (cancelled ones included, until
  // their task returns): what the bound of a service's power calls counts.
  int power_running_ = 0;
  std::string stopping_;
  // The idle timer: armed once and moved on by each call's end, so a busy
  // service does not touch the timers at every call.
  uint64_t idle_ = 0;  // the armed timer, 0 none
  std::chrono::steady_clock::time_point idle_at_{};
};

// The error of a context that ended: "timeout" when its deadline passed,
// otherwise "cancelled".
base::Error ContextError(const base::Context& ctx);

}  // namespace fernwick::svcrun
