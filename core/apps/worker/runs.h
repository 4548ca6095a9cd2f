// Command runs of a worker: "exec", "kill" and "stop-all".
//
// A run's program starts in a process group of its own with exactly the
// environment it was given, a marker pipe as descriptor 3 (and the
// worker's own marker as 4 in the page role), and its output captured (4
// MiB kept per stream; streamed as it comes, cut after whole UTF-8
// characters). When it ends, by itself, by its time limit or by a kill,
// its group is killed while its leader is not yet reaped (so the group id
// cannot be someone else's), and every process still holding its marker
// pipe is swept. The last result of a run is always written after its
// chunks.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/apps/worker/protocol.h"
#include "core/system/stray_sweep/procsweep.h"
#include "lib/base/thread_set.h"

namespace fernwick::appworker {

inline constexpr size_t kKeptBytes = size_t{4} << 20;

// The bytes of data that end after its last whole UTF-8 character: a tail
// of one to three bytes that starts a valid character not yet complete is
// left out (bytes that can never become one are not held back).
size_t WholeRunes(std::string_view data);

// The reasons a run may be ended with ("quit", "reload", "revoked",
// "stopped", "code-change" and "apps-off", HTML file apps turned off);
// anything else is "stopped".
std::string EndReason(std::string_view given);

class RunTable {
 public:
  using Send = std::function<void(const Result&)>;
  // session: the worker's own marker pipe (page role), or nullptr.
  RunTable(Send send, procsweep::Sweeper sweeper, const procsweep::Pipe* session);
  ~RunTable();

  // Starts the run of op (its id). Writes a refusal, or the started result
  // and later the rest.
  void Exec(const std::string& id, const std::optional<ExecOp>& exec);
  // Ends the run named in kill and waits for its last result; then answers.
  void Kill(const std::string& id, const std::optional<KillOp>& kill);
  // Ends every run with reason and waits for them (no answer written).
  void StopAll(const std::string& reason);
  // The worker's shutdown: no run starts after it; every run ends "quit".
  void Shutdown();

 private:
  struct Run;
  void Wait(std::shared_ptr<Run> run, int64_t timeout_ms);
  void EndRun(const std::shared_ptr<Run>& run, const std::string& reason);

  // Whether pid is a run's program not yet reaped (the sweep reaps other
  // ended children: strays the worker adopted).
  bool Unreaped(pid_t pid);

  Send send_;
  procsweep::Sweeper sweeper_;
  const procsweep::Pipe* session_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Run>> runs_;  // guarded by mu_
  bool stopped_ = false;                              // guarded by mu_
  base::ThreadSet threads_;                           // a run's wait and its timer
  std::mutex leaders_mu_;                             // after mu_, or alone
  std::set<pid_t> leaders_;                           // runs' programs not yet reaped
};

}  // namespace fernwick::appworker
