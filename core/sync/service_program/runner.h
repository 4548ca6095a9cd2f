// The runner of the live-room service program: started while it is wanted
// (some folder is served), handed the control address and secret, the
// served-folder epoch and the served folders, kept told when folders come
// and go, started again after it ends as the restart machine (machine.h)
// says, given up on after five exits in two minutes (consultation detached
// until Restart), and flushed and stopped when the core quits.
//
// Program HTTP interface (bearer: the start's bootstrap secret):
//   POST /v1/roots {"add":[Root]}                          answer not read
//   POST /v1/roots {"remove":[id],"deadlineMs":5000}
//        → {"added":[..],"removed":[..],"kept":[{"id","unsaved":[{"root","name"}],"timedOut"}]}
//   POST /v1/flush {"deadlineMs":5000} → {"unsaved":[{"root","name"}],"timedOut":false}
// Each call has 15 seconds; a status other than 200 fails with
// "service PATH answered STATUS: BODY".
//
// The runner owns every thread it starts (spawns, stops, exit watches, the
// wake timer) and the control server; Close, or destruction, stops and
// joins them all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/sync/service_program/line_process.h"
#include "core/sync/service_program/machine.h"
#include "lib/base/error.h"
#include "lib/base/thread_set.h"
#include "lib/http/plain_client.h"
#include "lib/http/handler.h"
#include "lib/http/server.h"

namespace fernwick::servicerun {

// The error of calls made with no program attached.
inline constexpr std::string_view kNotAttached = "no live-room service is attached";
inline constexpr std::string_view kDetachedLine =
    "the live-room service stopped five times in two minutes; documents save directly until it is restarted";

// A document whose edits the program has not saved yet.
struct UnsavedDoc {
  std::string root;  // the served folder's id
  std::string name;  // the document's name in it
  bool operator==(const UnsavedDoc&) const = default;
};

// The hosted service's address and the sync key, when one is held.
struct SyncKey {
  std::string server_url;
  std::string key;
};

struct RunnerOptions {
  // The command of FERNWICK_SERVICE_CMD; used when install is empty.
  std::vector<std::string> command;
  // The unpacking of the carried program, run at every start; it gives the
  // command. Empty in builds that carry none. With neither, the runner is
  // inert.
  std::function<base::Result<std::vector<std::string>>()> install;
  std::string data_dir;  // "service" in the configuration folder
  LogFn log;             // the core's log
  // The mounted folders, as the host line and reconciling name them.
  std::function<std::vector<Root>()> roots;
  // The epoch of the served-folder event stream.
  std::function<std::string()> epoch;
  // Hands the program to the served-folder host as its peer; refused peers fail.
  std::function<base::Status(const std::string& url, const std::string& secret, const std::string& epoch)> set_peer;
  std::function<void()> clear_peer;
  // Sets (true) or clears the served-folder host's detached flag: while set,
  // saves go directly and calls to the program are refused.
  std::function<void(bool)> detach;
  // Told after every change of the outward state.
  std::function<void()> state_changed;
  // The sync key to hand over after attaching; none while no key is held.
  std::function<std::optional<SyncKey>()> sync_key;
  // Sends the wanted sync state, leaving out the folder named (none: "").
  std::function<void(const std::string& leave_out)> send_sync_wanted;
  // Builds the control listener's handler over the run's control secret;
  // empty: the least one of control.h (GET /health only).
  std::function<http::Handler(const std::string& secret)> control;
  MachineLimits limits;                            // start deadline, exit window, delays
  std::chrono::milliseconds start_limit{20'000};   // for READY
  std::chrono::milliseconds attach_limit{20'000};  // for ATTACHED and the sync key
  std::chrono::milliseconds call_limit{15'000};
  std::chrono::milliseconds close_limit{5'000};
  std::chrono::milliseconds quit_wait{6'000};  // at Close, for the program's end
};

class Runner {
 public:
  explicit Runner(RunnerOptions o);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // True with neither an unpacking nor a command: every operation returns
  // at once.
  bool Inert() const { return o_.command.empty() && !o_.install; }
  // Listens on 127.0.0.1 (a port the system picks) for the program's calls;
  // logs "Could not start the live-room service's control listener: ..."
  // and gives up on failure. Nothing for an inert runner.
  void StartControl(std::function<size_t()> roots_count);
  // "http://127.0.0.1:PORT", or empty when the listener does not run.
  std::string ControlURL() const;
  const std::string& ControlSecret() const { return control_secret_; }

  // Whether the program should run; starts or stops it.
  void Want(bool on);
  // Starts the program again after it was given up on ("failed"); nothing
  // in any other state.
  void Restart();
  // "off" (also while stopping, and for an inert runner), "starting",
  // "running", "restarting" or "failed".
  std::string State() const;
  // Waits up to limit until the program runs with its folders reconciled;
  // false at once while restarting, failed or off.
  bool WaitReady(std::chrono::milliseconds limit);

  // Tells the running program about a mounted folder; logs a refusal.
  void AddRoot(const Root& r);
  // Asks the running program to let go of a folder: the names of documents
  // it still holds unsaved edits of (empty: it let go), or the call's error.
  // A program still starting is waited for (its start and attach limits);
  // nothing when the program does not run.
  base::Result<std::vector<std::string>> RemoveRoot(const std::string& id);
  // Asks the running program to save what it holds: the documents still
  // unsaved. Nothing when the program does not run.
  base::Result<std::vector<UnsavedDoc>> Flush();

  // Shutdown: flushes (logging what stays unsaved), stops the program (5
  // seconds, then killed), waits up to 6 seconds for it, closes the control
  // listener and joins every thread.
  void Close();

 private:
  struct Peer {
    std::string url;
    std::string secret;
  };

  void Step(Event e);
  void Run(const Command& c);
  void Spawn();
  void AwaitExit(std::shared_ptr<LineProcess> p);
  void Timer();
  void Reconcile(const std::vector<Root>& sent);
  base::Result<std::string> Call(const std::string& path, const std::string& body);
  void Log(std::string_view line) const;
  bool RunningLocked() const { return machine_.State() == MachineState::kRunning; }

  RunnerOptions o_;
  const std::string control_secret_;
  http::PlainClient client_;
  base::ThreadSet threads_{16};

  mutable std::mutex mu_;
  std::condition_variable cv_;        // state changes, roots ready, proc_ gone
  std::condition_variable timer_cv_;  // a new wake time, or closing
  Machine machine_;
  bool closed_ = false;
  bool roots_ready_ = false;
  std::optional<Clock::time_point> wake_at_;
  std::shared_ptr<LineProcess> proc_;
  Peer peer_;
  std::string control_url_;
  std::unique_ptr<http::Server> control_;
  std::thread timer_;
};

}  // namespace fernwick::servicerun
