// AppModel: the desktop app's one application model. The app entry makes it
// at launch over the relay, with the relay's current snapshot first, and
// every screen and view model holds the same instance. It owns no data of
// its own: it shows the core's latest snapshot (keeping the one before
// beside it, for the screens to compare with), plus a little view state
// (the settings route, the open sheet, a transient note, the waiting items
// seen in this run), and runs the person's actions against the core.
//
// Actions: one runs per key (app/appmodel/action_keys.h). An action with a
// slot that finds its slot busy waits as the slot's one queued action (the
// latest wish wins) and answers "queued"; one without a slot that finds an
// equal action running is refused "duplicate". Neither is ever shown. A
// restart of the core cuts off what runs: those callers get "interrupted",
// their late snapshots are not applied, and the person hears of it once.
//
// Everything runs on the loop's thread. Make it with Make; the snapshot
// listener and the note timers hold it weakly, while an action under way
// keeps it alive until its answer. Every change of observed state tells
// each of onChange's listeners what changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/appmodel/listeners.h"
#include "app/hostclient/host_client.h"
#include "app/model/host_snapshot.h"
#include "app/model/preview_sheet.h"
#include "app/model/settings_route.h"

namespace fernwick::app::loop {
class Loop;
}

namespace fernwick::app::appmodel {

using hostwire::CheckResult;
using hostwire::HostAction;
using hostwire::HostOutcome;
using hostwire::HostRefusal;

class FileOpener;
class FileTypeSettings;
class FolderChooser;
class FolderHistoryModel;
class UpdateCoordinator;

// The refusals the model makes itself.
inline constexpr std::string_view kRestartNote = "Fernwick restarted before that finished. Try again.";
HostRefusal QueuedRefusal();
HostRefusal DuplicateRefusal();
HostRefusal InterruptedRefusal();

class AppModel : public std::enable_shared_from_this<AppModel> {
 public:
  // The observed state, as onChange names it.
  enum class Property {
    snapshot,
    seenWaiting,
    route,
    sheet,
    note,
    folderChooser,
    fileOpener,
    fileTypes,
    updater,
    updaterRev,
    pending,  // an action came into or left a slot (see pending)
  };

  // Subscribes to host at once; the subscription lasts as long as host.
  static std::shared_ptr<AppModel> Make(loop::Loop& loop, std::shared_ptr<hostclient::HostClient> host,
                                        model::HostSnapshot initial);

  // Any number of windows and view models listen, each until its handle ends.
  Listeners<Property> onChange;
  // Shows a refused install of an HTML file app (its file name and the
  // refusal); without it the refusal is said as a note.
  std::function<void(const std::string&, const HostRefusal&)> onInstallRefused;

  // State.
  const model::HostSnapshot& snapshot() const { return *snapshot_; }
  // The snapshot before the present one (empty until a second came), and
  // how many the core sent since the model was made: a reader that saw the
  // present snapshot when taken() was one less may compare the two.
  const model::HostSnapshot& previous() const { return *previous_; }
  uint64_t taken() const { return taken_; }
  const std::set<std::string>& seenWaiting() const { return seenWaiting_; }
  const model::SettingsRoute& route() const { return route_; }
  void setRoute(model::SettingsRoute route);
  const std::optional<model::PreviewSheet>& sheet() const { return sheet_; }
  void setSheet(std::optional<model::PreviewSheet> sheet);
  const std::optional<std::string>& note() const { return note_; }
  const std::shared_ptr<FolderChooser>& folderChooser() const { return folderChooser_; }
  void setFolderChooser(std::shared_ptr<FolderChooser> chooser);
  // The model holds the opener; the opener holds the model weakly.
  const std::shared_ptr<FileOpener>& fileOpener() const { return fileOpener_; }
  void setFileOpener(std::shared_ptr<FileOpener> opener);
  const std::shared_ptr<FileTypeSettings>& fileTypes() const { return fileTypes_; }
  void setFileTypes(std::shared_ptr<FileTypeSettings> fileTypes);
  const std::shared_ptr<UpdateCoordinator>& updater() const { return updater_; }
  void setUpdater(std::shared_ptr<UpdateCoordinator> updater);
  int64_t updaterRev() const { return updaterRev_; }
  const std::shared_ptr<hostclient::HostClient>& host() const { return host_; }
  // The loop the model lives on.
  loop::Loop& loop() const { return loop_; }

  // Derived.
  bool isSample() const { return snapshot_->isSample; }
  // The pane the route belongs to; writing goes to that pane's own page,
  // also when it is shown already.
  model::SettingsPane settingsPane() const { return route_.pane(); }
  void setSettingsPane(model::SettingsPane pane);
  // The menu-bar dot: the core's answer when it counted, else whether a
  // waiting item not seen in this run earns it.
  bool showsDot() const;

  // Shows text as the note for 6 seconds on the loop's clock; a newer note
  // replaces it and keeps its own 6 seconds.
  void say(std::string text);
  // Marks every waiting item seen here and, when there are any, at the core.
  void markWaitingSeen();
  void updaterChanged();
  // A new history model for the folder over the model's host.
  std::shared_ptr<FolderHistoryModel> historyModel(std::string folderID) const;
  // Forgets the seen items, the note and the sheet; the route goes to its
  // pane's own page.
  void resetPreviewState();

  // Actions.
  // Runs action soon, a refusal said as a note; the outcome is dropped.
  void send(HostAction action);
  // Runs action now and hands the outcome to done, a refusal not said.
  void submit(HostAction action, std::function<void(HostOutcome)> done);
  // The one road of send, submit and the file opener: announce says
  // refusals as notes.
  void run(HostAction action, bool announce, std::function<void(HostOutcome)> done);
  // Whether the core allows an action type now ("app.install"): its entry
  // in the snapshot's permission map, true when there is none.
  bool can(std::string_view type) const { return snapshot_->hostCan(type); }
  // The action queued under key, else the one running, else none.
  std::optional<HostAction> pending(const std::string& key) const;
  std::optional<HostAction> pendingServed(const std::string& folderID) const;
  std::optional<HostAction> pendingSynced(const std::string& folderID) const;
  std::optional<HostAction> pendingShared(const std::string& folderID) const;
  std::optional<HostAction> pendingAppShared(const std::string& appID) const;
  // Whether an action runs under action's key (a queued one does not count).
  bool isPending(const HostAction& action) const;
  // The core's plan for action, unchanged.
  void check(const HostAction& action, std::function<void(CheckResult)> done);
  // The core restarted: everything running or queued is cut off, and when
  // there was any the person is told once.
  void hostRestarted();

  // Flows: each returns at once and picks and runs on the loop.
  // Picks a file and opens it (through the file opener when there is one).
  void chooseAFile();
  // Picks an HTML file and installs it as an app.
  void chooseAppToInstall();
  // Asks where to put a missing document's recovered copy and recovers it
  // there, asking again while the place is taken.
  void recoverDocument(model::RecentDocument document);

 private:
  AppModel(loop::Loop& loop, std::shared_ptr<hostclient::HostClient> host, model::HostSnapshot initial);
  void changed(Property p) { onChange.notify(p); }
  // The core's new snapshot, kept as the host client shares it (or moved
  // in); the last one stays as the previous. Then the listeners hear of it
  // and the route follows to where it goes in the new snapshot.
  void receive(hostclient::SharedSnapshot snapshot);
  void receive(model::HostSnapshot&& snapshot);
  void finish(const std::string& key, const HostAction& action, bool announce, HostOutcome outcome);
  void recoverAt(model::RecentDocument document);

  loop::Loop& loop_;
  std::shared_ptr<hostclient::HostClient> host_;
  hostclient::SharedSnapshot snapshot_, previous_ = std::make_shared<const model::HostSnapshot>();
  uint64_t taken_ = 0;
  std::set<std::string> seenWaiting_;
  model::SettingsRoute route_ = model::SettingsRoute::pane(model::SettingsPane::general);
  std::optional<model::PreviewSheet> sheet_;
  std::optional<std::string> note_;
  std::shared_ptr<FolderChooser> folderChooser_;
  std::shared_ptr<FileOpener> fileOpener_;
  std::shared_ptr<FileTypeSettings> fileTypes_;
  std::shared_ptr<UpdateCoordinator> updater_;
  int64_t updaterRev_ = 0;
  int64_t noteToken_ = 0;
  std::map<std::string, HostAction> inFlight_;
  std::map<std::string, HostAction> queued_;
  int64_t generation_ = 0;
  std::shared_ptr<hostwire::HostSubscription> subscription_;
};

}  // namespace fernwick::app::appmodel
