// State: the shell core's state model as far as this core has it: the epoch
// drawn at start, the revision, the snapshot built from the recent
// documents, snapshot subscriptions with delayed publication, and actions
// run through their plans with the answers of the last 256 action ids kept.
//
// Effects are carried out by the command package through the runner given
// at construction; the state model holds no lock while one runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/appcore/menu.h"
#include "core/appcore/plan.h"
#include "core/recents/recents.h"
#include "core/shellapi/inbox.h"
#include "core/shellapi/wire.h"
#include "lib/base/context.h"

namespace fernwick::appcore {

inline constexpr size_t kRememberedAnswers = 256;
inline constexpr auto kPublishDelay = std::chrono::milliseconds(100);
inline constexpr int kCallerTray = 1;
inline constexpr int kCallerShell = 2;
inline constexpr int kCallerDashboard = 3;

// What the dashboard's entry decides before an action of the dashboard is
// planned: handled with a refusal answers it, handled without one runs it
// as the tray's.
struct DirectGrant {
  bool handled = false;
  std::optional<shellapi::Refusal> refusal;
};

class State {
 public:
  struct Options {
    std::string version;
    std::string os = "linux";
    std::string home;
    std::string config_dir;  // where recents.json lives; empty: no recent documents
    std::function<int()> port;
    // Carries out one effect; its refusal (text filled in) or nothing.
    std::function<std::optional<shellapi::Refusal>(const base::Context&, const Effect&)> run;
    // Logs one line.
    std::function<void(std::string_view)> log;
    // The read grants of the pages' sites, sorted (null: none).
    std::function<std::vector<ReadAccess>()> read_access;
    // The listed folders (null: none).
    std::function<std::vector<FolderFact>()> folders;
    // The dashboard's actions that may run as the tray's, and the answer to
    // the dashboard's actions that grant power (null: none handled; every
    // grant refused "needs-confirmation").
    std::function<DirectGrant(const shellapi::Action&)> dashboard_direct;
    std::function<shellapi::Refusal(const shellapi::Action&)> dashboard_grant;
  };

  explicit State(Options opts);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // 16 lower-case hexadecimal digits drawn when the state was made.
  const std::string& Epoch() const { return epoch_; }
  const std::string& OS() const { return opts_.os; }
  shellapi::SnapshotView Snapshot();
  // Publishes a fresh snapshot 100 ms from now (once, however often asked).
  void Changed();
  // Moves the revision on by one.
  void BumpRev() { ++rev_; }
  // Puts every published snapshot into inbox until the cancel runs.
  std::function<void()> Subscribe(std::shared_ptr<shellapi::Inbox> inbox);
  // Runs an action once per id; a repeated id gets the remembered outcome
  // (a running one the current snapshot and "still-running").
  shellapi::Outcome Do(const base::Context& ctx, int caller, const shellapi::Action& action);
  // The remembered outcome of id, if the id is known.
  std::optional<shellapi::Outcome> Answer(const std::string& id);
  // Records an open in the recent documents: how is "file", "served" or
  // "trusted"; opens the person did not start are skipped within 60 s of the
  // last record.
  void NoteOpen(const std::string& path, std::string_view how, bool by_person);
  // What the tray's menu is made from now.
  MenuFacts Menu() const;
  // The paths of the recent documents, most recent first.
  std::vector<std::string> RecentPaths() const;
  // The recent document of id, if any.
  std::optional<recents::Entry> Document(const std::string& id) const;
  // Stops publishing; pending publications are dropped.
  void Stop();

 private:
  struct Remembered {
    shellapi::Outcome outcome;
    bool running = true;
  };
  void Publisher();
  std::string BuildJSON(uint64_t rev) const;

  Options opts_;
  std::string epoch_;
  std::unique_ptr<recents::Store> recents_;
  std::atomic<uint64_t> rev_{1};

  std::mutex mu_;  // guards everything below
  std::condition_variable cv_;
  std::map<std::string, Remembered> answers_;
  std::deque<std::string> answer_order_;
  std::map<uint64_t, std::shared_ptr<shellapi::Inbox>> subs_;
  uint64_t next_sub_ = 1;
  bool pending_ = false;
  bool stopped_ = false;
  std::thread publisher_;  // started on the first change
};

}  // namespace fernwick::appcore
