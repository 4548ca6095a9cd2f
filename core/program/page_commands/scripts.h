// Scripts: the one page-commands service of a core. It answers the page
// calls of single files and served folders ("run", "use", "kill", "result",
// "running"), decides through the page grants and one question to the
// person whether a page may run commands at all, runs each command in the
// page's own worker child, keeps a short tail of its output and its final
// reply, and tells every open tab of the page what happens through the
// page's event stream. Ended runs are forgotten five minutes after their end.
//
// One mutex (mu_) guards the maps and the run records; it is never held
// across a question, a file read or a wait for a worker, only while a page
// worker starts. Questions for one grant key never overlap. Each run is a
// task of its own, joined when the next run ends or at Close.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/apps/worker/page_worker.h"
#include "core/program/page_commands/command_fields.h"
#include "core/shared/page_call/event_lines.h"
#include "core/shared/page_call/ref.h"
#include "core/trust/capability_gate/gate.h"
#include "core/trust/command_grants/store.h"
#include "core/trust/questions/ask.h"
#include "lib/base/chan.h"
#include "lib/base/context.h"

namespace fernwick::pagecmd {

inline constexpr size_t kMaxLiveRuns = 16;
inline constexpr size_t kEventQueue = 256;
inline constexpr size_t kTailBytes = 65536;
inline constexpr std::chrono::seconds kForgetAfter{300};
inline constexpr std::chrono::seconds kQuietFor{60};
inline constexpr std::chrono::seconds kPing{15};

inline constexpr std::string_view kNotFoundText =
    "The command was not found on this computer's login PATH, so install it or pass its full path.";

struct RunNoteInputs {
  std::string code;
  bool own_save = false;
};

// The grant a page's answer is kept under: the page's own path, or the
// anchor of the trusted folder whose shared address serves it.
struct GrantKey {
  std::string path;
  bool shared = false;
};

// What the service needs of the core.
struct Deps {
  std::string config_dir;
  // The gate and its host; the gate may be null (no folder rule, no pinned
  // check).
  pagegate::Host* host = nullptr;
  pagegate::Gate* gate = nullptr;
  // Asks the person and closes the question.
  std::function<base::Result<confirm::Reply>(const base::Context&, const confirm::Ask&)> ask;
  std::function<void(const std::string& id)> close_question;
  // The shell's state changed.
  std::function<void()> changed;
  std::function<void(const std::string& line)> log;
  // The login environment, and learning it again.
  std::function<std::vector<std::string>()> login_env;
  std::function<std::vector<std::string>()> fresh_login_env;
  // The trusted folder whose shared address serves the page (canonical),
  // when it is served there: its pages share one grant, keyed by the folder.
  std::function<std::optional<std::string>(const std::string& page)> shared_anchor;
  // What the note of a run needs of the page file: its code identity
  // (empty when it cannot be read) and whether its bytes are the echo of
  // the core's own last write.
  std::function<RunNoteInputs(const std::string& page)> note_inputs;
  // Shows the person the notice of a new command after an outside edit.
  std::function<void(const std::string& id, const std::string& name, const std::string& command)> notice;
  // The program started with --page-worker ("" the running one).
  std::string worker_program;
  // The clock of quiet times and forgetting (unset: steady clock).
  std::function<std::chrono::steady_clock::time_point()> now;
};

// One live run as the shell lists it.
struct RunningItem {
  std::string id, app_id, app_name, kind, label;
  std::chrono::system_clock::time_point started;
  bool stop_notice = false;
};

class Scripts {
 public:
  explicit Scripts(Deps deps);
  ~Scripts();
  Scripts(const Scripts&) = delete;
  Scripts& operator=(const Scripts&) = delete;

  // One page call: (status, answer body).
  std::pair<int, std::string> Call(const base::Context& ctx, const pagecall::Ref& ref, std::string_view body);
  // The event stream of the page until the request or the service ends.
  void Events(const base::Context& ctx, const pagecall::Ref& ref,
              const std::function<bool(std::string_view line)>& send);
  // The shell's stop of one run and revoke of a page's grant.
  bool Stop(const std::string& page_id, const std::string& run);
  base::Status Revoke(const std::string& page_id);
  std::vector<RunningItem> RunningNow();
  std::vector<pagegrants::Row> Grants() const;
  // The grant kept for a page's path, and whether there is one.
  std::pair<pagegrants::Row, bool> GrantOf(const std::string& path) const;
  // Shutdown: live runs end "host-gone", streams end after their queued
  // events, later runs are refused "host_gone". Safe to call twice.
  void Close();

 private:
  struct Run;
  struct Refusal {
    std::string code, message;
  };

  std::chrono::steady_clock::time_point Now() const;
  std::string Canonical(const std::string& path) const;
  std::string Log(const std::string& line) const;
  std::string RunCall(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page,
                      const json::Value& args);
  std::string UseCall(const std::string& page, const GrantKey& key);
  std::string ResultOf(const std::string& page, const std::string& run);
  std::string RunningOf(const std::string& page);
  GrantKey KeyFor(const std::string& page) const;
  std::optional<Refusal> Gate(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page,
                              const GrantKey& key, const std::string& label);
  // Records the command in the page's own row; true when it is a new
  // command after an outside edit of the page (the notice is shown then).
  bool NoteRun(const std::string& page, const std::string& command);
  std::optional<Refusal> Pinned(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page,
                                bool fetch);
  std::optional<std::string> Start(const std::string& page, const GrantKey& key, const std::string& id, Command cmd,
                                   bool stop_notice, std::shared_ptr<Run>* out);
  void Execute(std::shared_ptr<Run> run, std::shared_ptr<appworker::PageWorker> worker);
  bool KillLocked(const std::string& key, const std::string& reason);
  void ReapTasks();
  std::shared_ptr<base::Chan<int>> AskSlot(const std::string& key);

  Deps deps_;
  std::unique_ptr<pagegrants::Store> grants_;

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<appworker::PageWorker>> workers_;
  std::map<std::string, std::shared_ptr<Run>> runs_;
  pagecall::EventTabs tabs_{kEventQueue};
  std::map<std::string, std::shared_ptr<base::Chan<int>>> asking_;
  std::map<std::string, std::chrono::steady_clock::time_point> quiet_;
  bool closing_ = false;
  base::Context done_ = base::WithCancel(base::Background());
  size_t live_ = 0;
  std::condition_variable live_cv_;

  std::mutex tasks_mu_;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> tasks_;
};

}  // namespace fernwick::pagecmd
