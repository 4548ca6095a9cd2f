// The host of HTML file apps, made in every core: the opened stores of
// installed apps and their power grants (none when they could not be
// opened: then no app is found, and the app effects answer as for an
// unknown app), the apps notice the shells show (such as
// "new-app-no-engine"), the one New App run that may be going on, the app
// windows, the declined installs, the AI reads of install questions and
// the lock installs are built under.
//
// Thread-safe: every member takes the host's mutex, briefly; the stores
// take their own locks.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/apps/host/activity_counts.h"
#include "core/apps/host/ai_reads.h"
#include "core/apps/host/app_watches.h"
#include "core/apps/host/own_writes.h"
#include "core/apps/host/runs.h"
#include "core/apps/store/open.h"
#include "core/apps/windows/service.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/context.h"

namespace fernwick::appshost {

// One installed app's record as the store keeps it.
using Record = pageapps::Record;

// One New App run.
struct NewAppRun {
  std::chrono::system_clock::time_point started;
  std::string sentence;  // the person's description, trimmed
  std::string dir;       // the folder the file goes into, links resolved
  base::Context ctx;     // ends when stopped or timed out
  bool stopped = false;  // the person stopped it (under the host's mutex)
};

// What the shells see of a run.
struct NewAppFact {
  std::string sentence;
  std::chrono::system_clock::time_point started;
};

class Host {
 public:
  // A host without stores: the opening failed.
  Host() = default;
  explicit Host(pageapps::Stores stores) : stores_(std::move(stores)) {}

  // The record of the installed app with this install id, if the store
  // holds one.
  std::optional<Record> Get(const std::string& id) const;
  // Every installed app, by name (see pageapps::Store::List).
  std::vector<Record> List() const;
  // The opened stores (both null without them).
  const pageapps::Stores& stores() const { return stores_; }
  // The current apps notice ("" when none).
  std::string Notice() const;
  // Sets or clears ("") the apps notice.
  void SetNotice(std::string text);
  // Clears the notice when it is this one.
  void ClearNotice(const std::string& notice);

  // Holds run as the current one; false (nothing held) while another runs.
  bool BeginNewApp(std::shared_ptr<NewAppRun> run);
  // Marks the current run stopped; its context, to be ended outside the
  // mutex (none without a run).
  std::optional<base::Context> StopNewApp();
  // Lets run go when it is still the current one; whether it was stopped.
  bool FinishNewApp(const std::shared_ptr<NewAppRun>& run);
  std::optional<NewAppFact> NewApp() const;

  // Starts serving app windows (the launcher socket in config); the error
  // of opening the socket, and then the host has no windows. Once only.
  base::Status StartWindows(const std::string& config, std::function<void(const std::string&)> log);
  // Focuses the app's window or starts one; an error without windows.
  base::Status OpenWindow(const Record& record, const std::string& activation_token);
  // A served token for a page an app window loads ("" without windows:
  // nothing could claim it).
  std::string MintServed(pageapps::Loaded facts, std::string_view asked = {});
  // The facts of a served token when it is good for the document at path
  // (see pageapps::Served::Claim); none without windows.
  std::optional<pageapps::Loaded> ClaimServed(const std::string& token, const std::string& path);
  // The launcher socket's path ("" without windows).
  std::string SocketPath() const;
  // Ends every window and closes the socket.
  void StopWindows();
  // Sets the answer a window gets to its hello (before StartWindows).
  void SetResolve(std::function<pageapps::Launch(const Record&)> resolve);
  // Answers a window's locate request (set before StartWindows).
  void SetLocate(std::function<pageapps::Launch(const Record&, const std::string& path)> locate);
  // Rebuilds the launcher of an app whose old launcher's window ended (set
  // before StartWindows).
  void SetReseal(std::function<void(const Record&)> reseal);
  // Opens a link a window hands over (set before StartWindows).
  void SetOpenURL(std::function<void(const Record&, const std::string& url)> open_url);
  // Shows the app's document when its window asks (set before StartWindows).
  void SetReveal(std::function<void(const Record&)> reveal);
  // Uninstalls the app whose window asks for it (set before StartWindows).
  void SetUninstall(std::function<base::Status(const Record&)> uninstall);
  // Makes the session of each window that is answered with a launch (set
  // before StartWindows); unset, a window's frames go unanswered.
  void SetBridge(pageapps::WindowService::Bridge bridge);
  // Told the install id and exit status of each window child that ended
  // (set before StartWindows; see WindowService::OnChildExit).
  void SetChildExit(std::function<void(const std::string& id, int code)> exited);
  // Ends the window children not asked to end before, waiting for them
  // within limit; the install ids of those that ended with status 0
  // (empty without windows).
  std::vector<std::string> EndWindowChildren(std::chrono::milliseconds limit);
  // Waits at most limit for the app's window child to end: true when it
  // ended, or there is none (or no windows).
  bool WaitWindowChild(const std::string& id, std::chrono::milliseconds limit);

  // The page tokens an app's document had at an earlier place (a served
  // folder it left, or the app's site before it moved into one), for the
  // life of the core; empty ids and tokens are ignored.
  void NoteMovedOutToken(const std::string& id, const std::string& token);
  bool IsMovedOutToken(const std::string& id, const std::string& token) const;
  // Pages of served folders (folder id, relative path) kept apart from the
  // folder's file-change notices after an app from elsewhere left them,
  // for the life of the core (the last kMaxKeptApart of a folder); empty
  // ids and paths are ignored.
  static constexpr size_t kMaxKeptApart = 1024;
  void KeepApart(const std::string& folder_id, const std::string& rel);
  std::vector<std::string> KeptApart(const std::string& folder_id) const;
  // True for the first blocked-reach report about this computer of an app
  // in this run of the core (the check and the note are one step).
  bool FirstLocalReport(const std::string& id);
  // Tells the app's connected window that its page moved (its address path
  // and file); false without one.
  bool TellMoved(const std::string& id, const std::string& url_path, const std::string& file);
  // The core's recent writes of app documents, and the documents' watches.
  OwnWrites& own_writes() { return own_writes_; }
  AppWatches& watches() { return watches_; }

  // Asks the app's running window to quit and waits at most limit: true
  // when no window of id is connected any more (also without windows).
  bool QuitWindow(const std::string& id, std::chrono::milliseconds limit);
  // Tells the app's connected window that these powers were taken back;
  // false without one.
  bool TellRevoked(const std::string& id, const std::vector<std::string>& powers);
  // Asks every connected window to save its page, waiting at most limit:
  // by install id, whether it confirmed (empty without windows).
  std::map<std::string, bool> FlushWindows(std::chrono::milliseconds limit);
  // Whether a window of id is connected.
  bool WindowRunning(const std::string& id) const;

  // Declined installs, by document path as given, for the life of the core:
  // a decline counts for kDeclineHold.
  static constexpr std::chrono::seconds kDeclineHold{30};
  bool RecentlyDeclined(const std::string& path) const;
  void Declined(const std::string& path);
  void ClearDeclined(const std::string& path);
  // The running core's install of a page and the offer a page shows about
  // apps (0 none, 1 install, 2 install a service, 3 open the app), set once
  // at start before pages are served. Without them: an error, and 0.
  using InstallFn = std::function<base::Status(const std::string& path)>;
  using OfferFn = std::function<int(const std::string& path, bool from_app_window)>;
  void SetInstaller(InstallFn install, OfferFn offer);
  base::Status InstallPageApp(const std::string& path) const;
  int PageAppOffer(const std::string& path, bool from_app_window) const;
  // Held from after an install's question until the app is stored and
  // opened; renames take it too.
  std::mutex& building() { return building_; }
  // Installs started by the app.install effect, by canonical document path,
  // as the service install command follows them: asking (not done), then
  // done with the install's error or none. A new install of a path starts
  // its record over; at most kMaxOutcomes are kept (finished ones go first).
  struct InstallOutcome {
    bool done = false;
    std::optional<base::Error> error;
  };
  static constexpr size_t kMaxOutcomes = 256;
  void StartInstall(const std::string& path);
  void FinishInstall(const std::string& path, std::optional<base::Error> error);
  std::optional<InstallOutcome> Outcome(const std::string& path) const;

  // Held while the list of apps whose entry waits in the Trash is read and
  // written.
  std::mutex& trash() { return trash_; }
  // Shutdown has begun: healing and sweeping stop at their next record.
  void SetClosing() { closing_.store(true); }
  bool Closing() const { return closing_.load(); }

  // The sweep of apps whose entry is gone: at most one waits at a time, to
  // start kSweepDelay after the last one ended (at once before the first).
  static constexpr std::chrono::seconds kSweepDelay{10};
  // Marks a sweep scheduled and gives how long it waits; none while one
  // waits already or once the host is closing.
  std::optional<std::chrono::steady_clock::duration> ScheduleSweep(std::chrono::steady_clock::time_point now);
  // The waiting sweep starts now (or was never started): the mark is
  // cleared, so that requests from here on schedule the next one.
  void SweepStarting();
  void SweepEnded(std::chrono::steady_clock::time_point now);
  // When the last sweep ended; none before the first.
  std::optional<std::chrono::steady_clock::time_point> SweptAt();

  // The counts of clipboard reads and file operations of app windows, and
  // the apps' runs going on now.
  ActivityCounts& counts() { return counts_; }
  Runs& runs() { return runs_; }
  // The AI reads shown with install questions.
  AIReads& ai_reads() { return ai_reads_; }

 private:
  const pageapps::Stores stores_;  // set once, before the host is shared
  mutable std::mutex mu_;
  std::string notice_;
  std::shared_ptr<NewAppRun> new_app_;
  std::shared_ptr<pageapps::WindowService> windows_;  // guarded by mu_
  std::function<pageapps::Launch(const Record&)> resolve_;  // guarded by mu_
  std::function<pageapps::Launch(const Record&, const std::string&)> locate_;  // guarded by mu_
  std::function<void(const Record&)> reseal_;  // guarded by mu_
  std::function<void(const Record&, const std::string&)> open_url_;  // guarded by mu_
  std::function<void(const Record&)> reveal_;                        // guarded by mu_
  pageapps::WindowService::Bridge bridge_;                                  // guarded by mu_
  std::function<void(const std::string&, int)> child_exit_;                 // guarded by mu_
  std::function<base::Status(const Record&)> uninstall_;                    // guarded by mu_
  mutable std::mutex moved_mu_;
  std::map<std::string, std::set<std::string>> moved_out_;  // install id -> tokens
  OwnWrites own_writes_;
  AppWatches watches_;
  std::set<std::string> local_reported_;                    // guarded by moved_mu_
  std::map<std::string, std::vector<std::string>> kept_apart_;  // guarded by moved_mu_; folder id -> paths
  mutable std::mutex declined_mu_;
  std::map<std::string, std::chrono::steady_clock::time_point> declined_at_;  // guarded by declined_mu_
  std::mutex building_;
  std::mutex trash_;
  mutable std::mutex installs_mu_;
  std::map<std::string, std::pair<uint64_t, InstallOutcome>> installs_;  // guarded by installs_mu_; (order, outcome)
  uint64_t installs_started_ = 0;                                      // guarded by installs_mu_
  std::atomic<bool> closing_{false};
  std::mutex sweep_mu_;
  bool sweep_pending_ = false;                    // guarded by sweep_mu_
  std::optional<std::chrono::steady_clock::time_point> swept_at_;  // guarded by sweep_mu_
  ActivityCounts counts_;
  AIReads ai_reads_;
  Runs runs_;
  InstallFn install_;  // guarded by mu_
  OfferFn offer_;      // guarded by mu_
};

}  // namespace fernwick::appshost
