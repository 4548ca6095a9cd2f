// The runner of the live-room service program: started with the command of
// FERNWICK_SERVICE_CMD while any folder is served, handed the control
// address and secret, the served-folder epoch and the served folders, kept
// told when folders come and go, and stopped when none is served or the
// core quits.
//
// This runner is the least one: a start that fails, or a program that ends
// while it is wanted, is not started again until it stops being wanted and
// is wanted once more; no sync key is sent and nothing is flushed at quit.
//
// Program HTTP interface (bearer: the start's bootstrap secret):
//   POST /v1/roots {"add":[Root]}                          answer not read
//   POST /v1/roots {"remove":[id],"deadlineMs":5000}
//        → {"added":[..],"removed":[..],"kept":[{"id","unsaved":[{"root","name"}],"timedOut"}]}
// Each call has 15 seconds; a status other than 200 fails with
// "service PATH answered STATUS: BODY".
//
// The runner owns every thread it starts (spawns, stops, exit watches) and
// the control server; Close, or destruction, stops and joins them all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sync/service_program/line_process.h"
#include "lib/base/error.h"
#include "lib/base/thread_set.h"
#include "lib/http/plain_client.h"
#include "lib/http/handler.h"
#include "lib/http/server.h"

namespace fernwick::servicerun {

// The error of calls made with no program attached.
inline constexpr std::string_view kNotAttached = "no live-room service is attached";

struct RunnerOptions {
  std::vector<std::string> command;  // empty: the runner is inert
  std::string data_dir;              // "service" in the configuration folder
  LogFn log;                         // the core's log
  // The mounted folders, as the host line and reconciling name them.
  std::function<std::vector<Root>()> roots;
  // The epoch of the served-folder event stream.
  std::function<std::string()> epoch;
  // Hands the program to the served-folder host as its peer; refused peers fail.
  std::function<base::Status(const std::string& url, const std::string& secret, const std::string& epoch)> set_peer;
  std::function<void()> clear_peer;
  // Builds the control listener's handler over the run's control secret;
  // empty: the least one of control.h (GET /health only).
  std::function<http::Handler(const std::string& secret)> control;
  std::chrono::milliseconds start_limit{20'000};   // for READY
  std::chrono::milliseconds attach_limit{20'000};  // for ATTACHED
  std::chrono::milliseconds call_limit{15'000};
  std::chrono::milliseconds close_limit{5'000};
};

class Runner {
 public:
  explicit Runner(RunnerOptions o);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // True when there is no command: every operation returns at once.
  bool Inert() const { return o_.command.empty(); }
  // Listens on 127.0.0.1 (a port the system picks) for the program's calls;
  // logs "Could not start the live-room service's control listener: ..."
  // and gives up on failure. Nothing for an inert runner.
  void StartControl(std::function<size_t()> roots_count);
  // "http://127.0.0.1:PORT", or empty when the listener does not run.
  std::string ControlURL() const;
  const std::string& ControlSecret() const { return control_secret_; }

  // Whether the program should run; starts or stops it.
  void Want(bool on);
  // "off", "starting", "running" or "stopping".
  std::string State() const;
  // Waits up to limit until the program runs with its folders reconciled.
  bool WaitReady(std::chrono::milliseconds limit);

  // Tells the running program about a mounted folder; logs a refusal.
  void AddRoot(const Root& r);
  // Asks the running program to let go of a folder: the names of documents
  // it still holds unsaved edits of (empty: it let go), or the call's error.
  // A program still starting is waited for (its start and attach limits);
  // nothing when the program does not run.
  base::Result<std::vector<std::string>> RemoveRoot(const std::string& id);

  // Shutdown: stops the program (5 seconds, then killed), waits up to 6
  // seconds for it, closes the control listener and joins every thread.
  void Close();

 private:
  enum class State_ { kOff, kStarting, kRunning, kStopping };
  struct Peer {
    std::string url;
    std::string secret;
  };

  void Spawn();
  void AwaitExit(std::shared_ptr<LineProcess> p);
  void StopLocked();
  void Reconcile(const std::vector<Root>& sent);
  base::Result<std::string> Call(const std::string& path, const std::string& body);
  void Log(std::string_view line) const;
  void SetStateLocked(State_ s);

  RunnerOptions o_;
  const std::string control_secret_;
  http::PlainClient client_;
  base::ThreadSet threads_{16};

  mutable std::mutex mu_;
  std::condition_variable cv_;
  State_ state_ = State_::kOff;
  bool want_ = false;
  bool gave_up_ = false;  // ended while wanted: no start until wanted anew
  bool closed_ = false;
  bool roots_ready_ = false;
  std::shared_ptr<LineProcess> proc_;
  Peer peer_;
  std::string control_url_;
  std::unique_ptr<http::Server> control_;
};

}  // namespace fernwick::servicerun
