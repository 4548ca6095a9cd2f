// The running edit turns of one core: at most one per file.
//
// A turn is registered by Start and removed by its owner through Complete
// (finished: an undo record may be kept) or Finish (dropped). Meanwhile
// every change of its file (a lane save, an outside write) restarts the
// settle window; the turn completes when the window passes after the last
// change, or at once on the agent's done report, by offering one
// Completion to the turn's queue. The owner then reads the page tab's saves
// (TabState) and removes the turn. Undo records live an hour (at most 256).
//
// One mutex guards everything; status and stop functions, removals of
// files and sweeps run after it is let go, so they may call back in. The
// settle windows are watched by one thread of the manager's own (joined
// when it is destroyed) on the clock's monotonic time; a manager made
// without it completes due turns only when FireDue is called (tests, with
// a fake clock).
#pragma once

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
#include <vector>

#include "lib/base/chan.h"
#include "lib/base/clock.h"
#include "lib/base/error.h"

namespace fernwick::agentturns {

inline constexpr std::chrono::seconds kSettleWindow{25};
inline constexpr std::chrono::hours kSweepEvery{1};
inline constexpr std::chrono::hours kReportsFor{1};
inline constexpr std::chrono::hours kUndoFor{1};
inline constexpr size_t kMaxUndo = 256;
inline constexpr size_t kMaxReport = 200;

inline constexpr std::string_view kSourceLane = "agent-lane";
inline constexpr std::string_view kSourceWatcher = "file-watcher";
inline constexpr std::string_view kSourceDone = "cli-done";

struct Completion {
  std::string source, note;
};

struct ActiveTurn {
  std::string turn_id, file, target_label, kind;
  std::chrono::system_clock::time_point started{};
  std::string before_version;
  std::function<void()> cancel;
  std::function<void(const std::string&)> on_status;  // may be unset
  std::shared_ptr<base::Chan<Completion>> done;       // made by Start when unset (capacity 1)
};

struct RunningTurn {
  std::string turn_id, file, target_label, kind;
  std::chrono::system_clock::time_point started{};
};

struct TabState {
  std::string pending;  // the tab's last save before the agent wrote
  bool edited_after_agent = false;
  bool agent_wrote = false;
};

struct UndoRecord {
  std::string before_version, after_etag;
};

class Manager {
 public:
  // config_dir "" keeps no files. clock null: the system clock.
  Manager(std::string config_dir, base::Clock* clock = nullptr, bool watch_windows = true);
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Zero or less: a turn completes at its file's first change.
  void SetSettleWindow(std::chrono::nanoseconds d);
  // SweepStale of the turn files with the manager's clock.
  void Sweep(std::chrono::nanoseconds max_age);

  // Registers a turn; refused without an id or file, or while the file has one.
  base::Status Start(ActiveTurn t);
  void NotifyFileUpdated(const std::string& file, std::string_view source);
  void NoteTabSave(const std::string& file, std::string_view bytes);
  TabState Tab(const std::string& turn_id);
  // Removes a finished turn and its files, keeping an undo record when both
  // versions are known.
  void Complete(const std::string& turn_id, const std::string& before_version, const std::string& after_etag);
  // Drops a turn; its files are left for the sweep.
  void Finish(const std::string& turn_id);
  // The agent's reports: whether the turn is live (or finished within the hour).
  bool ReportStatus(const std::string& turn_id, std::string_view text);
  bool ReportDone(const std::string& turn_id, std::string_view note);
  // Calls the turn's stop function; whether it was registered.
  bool Cancel(const std::string& turn_id);
  std::optional<UndoRecord> UndoInfo(const std::string& file, const std::string& turn_id);
  // Registered turns, earliest start first (then by id).
  std::vector<RunningTurn> Running();
  // Completes the turns whose settle window has passed.
  void FireDue();

 private:
  struct Turn {
    ActiveTurn t;
    bool agent_wrote = false;
    bool tab_after_agent = false;
    std::string pending_tab;
    std::optional<std::chrono::steady_clock::time_point> settle_at;
    std::string settle_source;
    bool completed = false;
  };
  struct Undo {
    std::string file, before_version, after_etag;
    std::chrono::steady_clock::time_point at;
  };

  std::chrono::steady_clock::time_point Mono() const { return clock_->Monotonic(); }
  void CompleteLocked(Turn& t, std::string_view source, std::string note);
  void PruneUndoLocked();
  void RemoveLocked(const std::string& turn_id);
  void Watch();

  std::string config_dir_;
  base::Clock* clock_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::map<std::string, std::shared_ptr<Turn>> by_id_;
  std::map<std::string, std::shared_ptr<Turn>> by_file_;
  std::map<std::string, Undo> undo_;
  std::deque<std::string> undo_order_;
  std::map<std::string, std::chrono::steady_clock::time_point> recent_done_;
  std::optional<std::chrono::steady_clock::time_point> last_sweep_;
  std::chrono::nanoseconds settle_ = kSettleWindow;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace fernwick::agentturns
