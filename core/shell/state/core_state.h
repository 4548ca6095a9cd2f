// The shell core's live state: the one model the desktop app, the tray and
// the dashboard read and drive. It holds the epoch drawn at start, the
// revision (0 at start, never stored), the answers of the last 256 action
// ids, the snapshot subscribers, one armed publication and the facts
// watcher.
//
// Every action of every shell runs through Do: remembered by id, dashboard
// grants, planned against freshly gathered facts, its effect carried out by
// the program area's runner, then the revision moves once and one
// publication is asked for. A publication (100 ms after the first Changed
// of its window) moves the revision once more and hands one snapshot to
// every subscriber (queue of one, newest wins). While anyone subscribes, a
// watcher gathers the facts every 2 seconds and asks for a publication when
// they changed. Stop ends publication for good and joins both threads.
//
// The lock is held only for short reads and writes of the record, never
// while facts are gathered, a plan or an effect runs or a snapshot is built.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/shell/planner/effect.h"
#include "core/shell/planner/facts.h"
#include "core/shell/planner/snapshot.h"
#include "core/system/recents/recents.h"
#include "core/shell/shell_api/inbox.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/context.h"

namespace fernwick::corestate {

inline constexpr size_t kRememberedAnswers = 256;
inline constexpr size_t kSeenLimit = 4096;
inline constexpr auto kPublishDelay = std::chrono::milliseconds(100);
inline constexpr auto kWatchPeriod = std::chrono::seconds(2);
// Caller classes, on the scale of the action classes.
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

// 15 lower-case hexadecimal digits: the start of the SHA-256 of text.
std::string ShortHash(std::string_view text);
// A document's id: "d" and the short hash of its resolved path.
std::string DocumentID(std::string_view path);

class CoreState {
 public:
  struct Options {
    std::string version;
    std::string os = "linux";
    std::string home;
    std::string config_dir;  // where recents.json lives; empty: no recent documents
    std::function<int()> port;
    // Carries out one effect; its refusal or nothing.
    std::function<std::optional<shellapi::Refusal>(const base::Context&, const appcore::Effect&)> run;
    // Logs one line.
    std::function<void(std::string_view)> log;
    // Fills the facts the other subsystems hold (folders, read grants, ...);
    // called without the lock. Null: those facts stay empty.
    std::function<void(appcore::Facts&)> gather;
    // The dashboard's actions that may run as the tray's, and the answer to
    // the dashboard's actions that grant power (null: none handled; every
    // grant refused "needs-confirmation").
    std::function<DirectGrant(const shellapi::Action&)> dashboard_direct;
    std::function<shellapi::Refusal(const shellapi::Action&)> dashboard_grant;
    // Whether the document at path opens as an installed app's window
    // (which the dashboard may always open); null: none does.
    std::function<bool(const std::string&)> opens_as_app;
    // The id of the nearest listed folder holding path ("" when none), for
    // the recent documents; null: none.
    std::function<std::string(const std::string&)> folder_of;
    // The clock of the 60-second window of recorded opens (null: the system's).
    std::function<std::chrono::system_clock::time_point()> now;
    // The publication's delay and the watcher's period.
    std::chrono::milliseconds publish_delay = kPublishDelay;
    std::chrono::milliseconds watch_period = kWatchPeriod;
    // Tests only: called on the publication thread without the lock, with
    // "fired" when the timer has run out and "building" once the armed
    // timer is cleared and before the snapshot is built; and with
    // "watcher-ended" when the watcher ends.
    std::function<void(std::string_view)> trace;
  };

  explicit CoreState(Options opts);
  ~CoreState();
  CoreState(const CoreState&) = delete;
  CoreState& operator=(const CoreState&) = delete;

  // 16 lower-case hexadecimal digits drawn when the state was made.
  const std::string& Epoch() const { return epoch_; }
  const std::string& OS() const { return opts_.os; }
  // The facts gathered now.
  appcore::Facts Facts();
  // A snapshot built from the facts gathered now.
  shellapi::SnapshotView Snapshot();
  // Asks for one publication within the delay; any number of calls in the
  // window give one.
  void Changed();
  // Moves the revision on by one.
  void BumpRev();
  // Puts every published snapshot into inbox until the cancel runs (which
  // closes the inbox's snapshots once).
  std::function<void()> Subscribe(std::shared_ptr<shellapi::Inbox> inbox);
  // Runs an action for a caller class once per id; a repeated id gets the
  // remembered answer (one still running: a fresh snapshot and
  // "still-running"). Refusals come back with their text filled in.
  shellapi::Outcome Do(const base::Context& ctx, int caller, const shellapi::Action& action);
  // The remembered answer of id, if the id is known.
  std::optional<shellapi::Outcome> Answer(const std::string& id);
  // Records an open in the recent documents under the path with symbolic
  // links resolved: how is "file", "served" or "trusted". An open the person
  // started always records and makes a forgotten path listed again; other
  // opens skip forgotten paths and paths recorded in the last 60 seconds of
  // this run. The file's identity seen at its first recorded opening is
  // kept while the entry lasts.
  void NoteOpen(const std::string& path, std::string_view how, bool by_person);
  // Removes the listed document id from the recent documents and hides its
  // path for the rest of the run: "no-such-document" when no document row
  // has the id (or there is no store), "failed" when the store cannot be
  // written.
  std::optional<shellapi::Refusal> Forget(const std::string& id);
  // The paths removed by the person during this run.
  std::set<std::string> ForgottenPaths() const;
  // Adds the waiting items' ids to the set of seen items (kept for the run,
  // at most kSeenLimit ids; the oldest go first).
  void MarkSeen(const std::vector<std::string>& ids);
  // The recent documents in store order (empty without a store).
  std::vector<recents::Entry> RecentEntries() const;
  // The snapshot record built from the facts gathered now (the tray's menu
  // is made from it).
  appcore::Snapshot Built();
  // The paths of the recent documents, most recent first.
  std::vector<std::string> RecentPaths() const;
  // The recent document of id, if any.
  std::optional<recents::Entry> Document(const std::string& id) const;
  // Points the recent entries of old_path (or of files under it) at
  // new_path and saves; an error without a store.
  base::Status RebindRecent(const std::string& old_path, const std::string& new_path);
  // Ends publication for good: nothing is published once it returns.
  void Stop();
  // Whether Stop has begun.
  bool Stopped();

 private:
  struct Remembered {
    shellapi::Outcome outcome;
    bool running = true;
  };
  // REQUIRES: mu_ held. Enters or overwrites the entry of id; forgets the
  // oldest ids beyond 256.
  void RememberLocked(const std::string& id, Remembered entry);
  shellapi::Outcome Finish(const std::string& id, shellapi::Outcome o);
  shellapi::Outcome Decide(const base::Context& ctx, int caller, const shellapi::Action& action);
  // "needs-confirmation" when the recent document id's file is no longer
  // the one recorded at its first opening (another file at the same path).
  std::optional<shellapi::Refusal> ReopenRefusal(const std::string& id) const;
  void Publisher();
  void Watcher();

  Options opts_;
  std::string epoch_;
  std::unique_ptr<recents::Store> recents_;

  mutable std::mutex mu_;  // guards everything below
  std::condition_variable cv_;
  uint64_t rev_ = 0;
  std::map<std::string, Remembered> answers_;
  std::deque<std::string> answer_order_;
  std::map<uint64_t, std::shared_ptr<shellapi::Inbox>> subs_;
  uint64_t next_sub_ = 0;
  bool pending_ = false;
  bool stopped_ = false;
  bool watching_ = false;
  std::string last_facts_;  // SHA-256 of the facts the watcher saw last
  std::set<std::string> forgotten_;  // paths the person removed in this run
  std::set<std::string> seen_;        // waiting items the person has seen
  std::deque<std::string> seen_order_;
  // When each path was last recorded by an open the person did not start;
  // entries older than the window are dropped as it grows.
  std::map<std::string, std::chrono::system_clock::time_point> recorded_;
  std::thread publisher_;   // started on the first change
  std::thread watcher_;     // started by a subscriber while none runs
};

}  // namespace fernwick::corestate
