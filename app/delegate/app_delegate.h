// AppDelegate: the one object that owns the running desktop app. The entry
// makes it before the event loop runs and keeps it for the whole process;
// every event reaches it on the run loop's thread.
//
// didFinishLaunching builds the app in one fixed order: the candidate home
// (a candidate build), the relay host client every part talks to, the app
// model, the alerts, the file opener (given the files handed over so far)
// and the file chooser,
// the update gate, driver and coordination, the relay's callbacks, the core
// program's start, and the update-now listener on the session bus, which
// starts on a thread of its own while the core starts; the core's first
// report waits until it owns its name.
// Each time the core reports ready its loopback client is attached to the
// relay and the ready sequence runs: the login item (which from then on
// follows the open-at-login choice of every snapshot), update-confirm, the update
// coordination, the prepared-version report, the queued files, the
// candidate state file and, once per process, the persona's seeding.
//
// A termination request (a signal, the session's end, later the tray) runs
// the quit sequence once, through the update coordination; the answer goes
// back through the reply given.
//
// Callbacks installed on longer-lived objects hold the delegate weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/appmodel/app_identity.h"
#include "app/appmodel/app_model.h"
#include "app/appmodel/file_opener.h"
#include "app/appmodel/update_coordinator.h"
#include "app/delegate/app_alerts.h"
#include "app/hostclient/host_cli.h"
#include "app/hostclient/host_process.h"
#include "app/hostclient/relay_client.h"
#include "app/launch/app_defaults.h"
#include "app/launch/login_item_reconciler.h"
#include "app/launch/login_items.h"
#include "app/loop/loop.h"
#include "app/update/bus_update_now.h"
#include "app/update/termination_coordinator.h"
#include "app/update/update_coordinator.h"

namespace fernwick::app::delegate {

// What the platform side gives the delegate.
struct DelegateSetup {
  std::vector<std::string> arguments;  // the whole argument list, program path first
  std::string corePath;                // the fernwick program beside the app's
  std::string bundlePath;              // the app's own folder
  appmodel::AppIdentity identity;
  std::string busName;  // the bundle id, owned on the session bus for update-now
  std::string version;  // the app's version
  // Opens an address in the person's browser.
  std::function<void(const std::string&)> openURL;
  // Shows a notice of the core to the person.
  std::function<void(const model::HostNotice&)> notice;
  // Ends the process with a status (a hand-off to another copy).
  std::function<void(int)> exit;
  // The app was opened again while it runs (a later launch without files):
  // the window manager shows the right window.
  std::function<void()> reopen;
  // Asks the platform to terminate, which comes back as shouldTerminate.
  std::function<void()> requestQuit;
  std::ostream* err = nullptr;  // the app's diagnostic lines; standard error when null
  int stderrCopy = 2;           // where the core's standard error is copied, -1 for nowhere
  // When not empty: each action sent to the core is appended to this file as
  // its request body, a line each, and each restart of the core as the line
  // "hostRestarted" (for following the app from outside).
  std::string traceFile;
};

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
 public:
  static std::shared_ptr<AppDelegate> Make(loop::Loop& loop, DelegateSetup setup);
  ~AppDelegate();

  // Files handed to the app: to the file opener once it exists, else kept
  // (each path once) until the launch gives them to it.
  void openFiles(const std::vector<std::string>& paths);
  // An installed app to open ("--open-app <id>", from its search entry):
  // asked of the core once it is ready.
  void openInstalledApp(std::string id);
  // A later launch handed over to this copy: its files, none for a reopen.
  void handedOver(const std::vector<std::string>& paths);
  // The launch; a status when the process must end now (a candidate home
  // that cannot be made, 1, or prepared, 2), after its line on err.
  std::optional<int> didFinishLaunching();

  enum class TerminateReply { now, cancel, later };
  // The termination request: later means reply runs once it is decided
  // (true: end the app).
  TerminateReply shouldTerminate(std::function<void(bool)> reply);
  // What the quit asks first: the windows that keep pages save them (the
  // in-app web windows); false cancels the quit. None: nothing to ask.
  void setWindowsFlush(std::function<void(std::function<void(bool)>)> flush) { windowsFlush_ = std::move(flush); }

  // Starts the core unless one is starting or running.
  void startHost();

  // State, for the entry and tests.
  const std::shared_ptr<hostclient::RelayHostClient>& relay() const { return relay_; }
  const std::shared_ptr<appmodel::AppModel>& model() const { return model_; }
  // The alerts, once the launch made them; the platform attaches its
  // windows to them.
  AppAlerts* alerts() const { return alerts_.get(); }
  const std::optional<std::string>& home() const { return home_; }
  hostclient::HostProcess* process() const { return process_.get(); }
  bool seeded() const { return seeded_; }
  // Whether the launch's core has answered: its first load reached the
  // relay (the model holds its snapshot, or the load failed), or it gave up
  // starting; also true when there is no core to wait for.
  bool hostAnswered() const;
  const std::vector<std::string>& pendingOpens() const { return pendingOpens_; }
  // The candidate state file's text for the current state.
  std::string stateText() const;

 private:
  AppDelegate(loop::Loop& loop, DelegateSetup setup);
  std::ostream& err() const;
  std::optional<int> prepareHome();
  void wireUpdates();
  void wireLoginItem();
  void listenForUpdateNow();
  // Waits for the listener's start (once) and keeps the listener.
  void awaitListener();
  void onReady(hostclient::HostProcess* supervisor, std::shared_ptr<hostclient::LoopbackHostClient> client);
  void onState(hostclient::HostProcess* supervisor, const hostclient::HostState& state);
  // Another copy of the app runs the core: the queued files go to it and
  // this process ends, or a legacy copy is stopped once and the core started
  // again (true); false when there is none.
  bool alreadyRunning();
  void reportPrepared();
  void confirmUpdate(std::function<void()> then);
  void writeState();
  void seedProfile();
  void trace(const std::string& line) const;

  loop::Loop& loop_;
  DelegateSetup setup_;

  std::shared_ptr<hostclient::RelayHostClient> relay_;
  std::shared_ptr<hostclient::HostClient> host_;  // the relay, traced when asked
  std::shared_ptr<appmodel::AppModel> model_;
  std::unique_ptr<AppAlerts> alerts_;
  std::shared_ptr<appmodel::FileOpener> opener_;
  std::unique_ptr<hostclient::HostCLI> cli_;
  std::shared_ptr<update::UpdateDriver> driver_;
  std::shared_ptr<update::UpdateCoordinator> updates_;
  std::unique_ptr<update::BusUpdateNowListener> updateNow_;
  std::thread updateNowStart_;  // starts the listener into startedListener_
  std::unique_ptr<update::BusUpdateNowListener> startedListener_;
  std::shared_ptr<hostwire::HostSubscription> subscription_;
  std::unique_ptr<hostclient::HostProcess> process_;
  std::optional<launch::LoginItemChoice> loginItem_;
  std::unique_ptr<launch::AppDefaults> defaults_;
  std::unique_ptr<launch::LoginItemReconciler> loginItems_;
  // Declared after the process it refers to, so that it goes first.
  std::unique_ptr<update::TerminationCoordinator> coordinator_;

  update::UpdateGate::Refusal updateRefusal_ = update::UpdateGate::Refusal::noFeedOrKey;
  std::optional<std::string> reportedPrepared_;
  bool quitting_ = false;
  std::function<void(std::function<void(bool)>)> windowsFlush_;
  std::vector<std::string> pendingOpens_;
  std::optional<std::string> pendingApp_;
  bool legacyStopTried_ = false;

  std::optional<std::string> home_;
  std::optional<model::Persona> profile_;
  bool candidateFresh_ = false;
  bool settingsFlushed_ = false;  // the flush of the home's settings record is posted
  bool seedStarted_ = false;
  bool seeded_ = false;
  bool attached_ = false;  // a core's first load came back
  std::optional<std::string> seedError_;
  std::string writtenState_;  // the state file's text as last written
};

}  // namespace fernwick::app::delegate
