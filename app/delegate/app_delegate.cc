#include "app/delegate/app_delegate.h"

#include <unistd.h>

#include <iostream>

#include "app/delegate/candidate_home.h"
#include "app/delegate/hand_off.h"
#include "app/delegate/tracing_host_client.h"
#include "app/platform/desktop_chooser.h"
#include "app/platform/xdg_file_types.h"
#include "app/seeder/profile_seeder.h"
#include "app/update/core_feed_driver.h"
#include "app/update/update_gate.h"
#include "lib/base/file_util.h"
#include "lib/json/writer.h"

namespace fernwick::app::delegate {

using hostclient::HostState;

namespace {

// The core's restart policy and the quit sequence's bounds.
const std::vector<double> kRestartDelays = {0.5, 1, 2, 4, 8};
constexpr double kFastFailureWindow = 60;
constexpr int kFastFailureLimit = 3;
constexpr double kReplyBound = 15;
constexpr double kExitBound = 10;
constexpr double kNotStartedAfter = 40;
constexpr double kLoginItemDelay = 60;

const char* stateName(HostState::Case c) {
  switch (c) {
    case HostState::Case::running: return "running";
    case HostState::Case::failed: return "failed";
    case HostState::Case::stopped: return "stopped";
    case HostState::Case::starting: return "starting";
  }
  return "starting";
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::Make(loop::Loop& loop, DelegateSetup setup) {
  return std::shared_ptr<AppDelegate>(new AppDelegate(loop, std::move(setup)));
}

AppDelegate::AppDelegate(loop::Loop& loop, DelegateSetup setup) : loop_(loop), setup_(std::move(setup)) {}

AppDelegate::~AppDelegate() { awaitListener(); }

std::ostream& AppDelegate::err() const { return setup_.err ? *setup_.err : std::cerr; }

void AppDelegate::trace(const std::string& line) const {
  if (auto* t = dynamic_cast<TracingHostClient*>(host_.get())) t->note(line);
}

void AppDelegate::openFiles(const std::vector<std::string>& paths) {
  if (opener_) {
    opener_->open(paths);
    return;
  }
  for (const auto& p : paths)
    if (std::find(pendingOpens_.begin(), pendingOpens_.end(), p) == pendingOpens_.end()) pendingOpens_.push_back(p);
}

void AppDelegate::openInstalledApp(std::string id) {
  if (attached_ && process_ && process_->state().kind == HostState::Case::running) {
    model_->send(hostclient::HostAction{hostclient::HostAction::openApp{std::move(id)}});
    return;
  }
  pendingApp_ = std::move(id);
}

void AppDelegate::handedOver(const std::vector<std::string>& paths) {
  if (!paths.empty()) return openFiles(paths);
  trace("reopen");
  if (setup_.reopen) setup_.reopen();
}

std::optional<int> AppDelegate::prepareHome() {
  auto say = [&](const CandidateHomeFailure& f, int status) {
    err() << "Fernwick Candidate: " << f.description << "\n" << std::flush;
    return status;
  };
  auto home = CandidateHome::resolve();
  if (!home) return say(home.error(), 1);
  home_ = *home;
  auto profile = CandidateHome::profile(setup_.arguments);
  if (!profile) return say(profile.error(), 2);
  profile_ = *profile;
  auto fresh = CandidateHome::prepare(*home_, profile_.has_value());
  if (!fresh) return say(fresh.error(), 2);
  candidateFresh_ = *fresh;
  if (profile_) {
    if (auto ok = CandidateHome::requireFresh(*home_); !ok) return say(ok.error(), 2);
  }
  return std::nullopt;
}

std::optional<int> AppDelegate::didFinishLaunching() {
  if (setup_.identity.usesCandidateHome()) {
    if (auto status = prepareHome()) return status;
  }
  std::weak_ptr<AppDelegate> w = weak_from_this();
  relay_ = hostclient::RelayHostClient::Make();
  host_ = relay_;
  if (!setup_.traceFile.empty()) host_ = std::make_shared<TracingHostClient>(relay_, setup_.traceFile);
  model_ = appmodel::AppModel::Make(loop_, host_, relay_->last());
  alerts_ = std::make_unique<AppAlerts>(
      [w] {
        auto self = w.lock();
        return self ? self->model_->snapshot().update.current : std::string();
      },
      [w] {
        if (auto self = w.lock(); self && self->setup_.requestQuit) self->setup_.requestQuit();
      });
  alerts_->onShow = [w](const Alert& a) {
    if (auto self = w.lock()) self->trace(alerts::AlertTraceLine(a));
  };

  opener_ = appmodel::FileOpener::Make(model_);
  opener_->onRefused = [w](const std::string& name, const hostwire::HostRefusal& r) {
    if (auto self = w.lock()) self->alerts_->cantOpen(name, r);
  };
  model_->onInstallRefused = [w](const std::string& name, const hostwire::HostRefusal& r) {
    if (auto self = w.lock()) self->alerts_->cantInstall(name, r);
  };
  model_->setFileOpener(opener_);
  model_->setFolderChooser(std::make_shared<platform::DesktopChooser>(loop_));
  // Which application opens .fernwick files, for the General pane.
  model_->setFileTypes(std::make_shared<platform::XdgFileTypes>(loop_, setup_.bundlePath + "/fernwick-app",
                                                                appmodel::AppIdentity::builtBundleID()));
  opener_->open(std::exchange(pendingOpens_, {}));

  wireUpdates();
  wireLoginItem();

  subscription_ = relay_->subscribe([w](const model::HostSnapshot& snapshot) {
    auto self = w.lock();
    if (!self) return;
    if (self->attached_ && self->loginItems_) self->loginItems_->update(snapshot.preferences.openAtLogin);
    self->writeState();
  });
  relay_->onRestart = [w] {
    auto self = w.lock();
    if (!self) return;
    self->model_->hostRestarted();
    self->trace("hostRestarted");
  };
  relay_->onRestartRequested = [w] {
    if (auto self = w.lock()) self->startHost();
  };
  relay_->onRestartToUpdate = [w] {
    if (auto self = w.lock(); self && self->updates_) self->updates_->restartToUpdate();
  };
  relay_->onOpenURL = [w](const std::string& url) {
    if (auto self = w.lock(); self && self->setup_.openURL) self->setup_.openURL(url);
  };
  relay_->onNotice = [w](const model::HostNotice& n) {
    if (auto self = w.lock(); self && self->setup_.notice) self->setup_.notice(n);
  };
  startHost();
  listenForUpdateNow();
  return std::nullopt;
}

void AppDelegate::wireUpdates() {
  std::weak_ptr<AppDelegate> w = weak_from_this();
  const std::string folder = setup_.bundlePath;
  updateRefusal_ = update::UpdateGate::checkThisCopy(folder + "/fernwick-app", ::access(folder.c_str(), W_OK) == 0,
                                                     setup_.version);
  if (updateRefusal_ == update::UpdateGate::Refusal::none) driver_ = std::make_shared<update::CoreFeedDriver>(*host_, relay_->last().update.automatic);
  std::map<std::string, std::string> env;
  if (home_) env = CandidateHome::environment(*home_, false);
  cli_ = std::make_unique<hostclient::HostCLI>(loop_, setup_.corePath, setup_.identity.hostEnvironment(env));
  updates_ = std::make_shared<update::UpdateCoordinator>(loop_, driver_, *cli_, *alerts_, ::getpid(), setup_.version,
                                                         kNotStartedAfter);
  updates_->logLine = [w](const std::string& line) {
    if (auto self = w.lock()) self->err() << line << "\n" << std::flush;
  };
  model_->setUpdater(updates_);
  updates_->onChange = [w] {
    auto self = w.lock();
    if (!self) return;
    self->writeState();
    self->model_->updaterChanged();
    self->reportPrepared();
  };
}

void AppDelegate::wireLoginItem() {
  loginItem_ = launch::LoginItems::make(!setup_.identity.usesCandidateHome(), setup_.bundlePath + "/fernwick-app", home_);
  if (!loginItem_) return;
  // A candidate keeps its switches in its home, away from the person's.
  defaults_ = std::make_unique<launch::AppDefaults>(home_ ? *home_ + "/defaults.json"
                                                          : launch::AppDefaults::DefaultPath(setup_.busName));
  loginItems_ = std::make_unique<launch::LoginItemReconciler>(loop_, *loginItem_->service, loginItem_->legacyEntry,
                                                              *defaults_, kLoginItemDelay);
  std::weak_ptr<AppDelegate> w = weak_from_this();
  loginItems_->log = [w](std::string_view line) {
    if (auto self = w.lock()) self->err() << "Fernwick: " << line << "\n" << std::flush;
  };
}

void AppDelegate::listenForUpdateNow() {
  std::weak_ptr<AppDelegate> w = weak_from_this();
  auto decide = [w](const std::string& version) {
    auto self = w.lock();
    if (!self) return std::string(hostclient::HostCLI::starting);
    std::string answer = self->updates_ ? self->updates_->updateNow(version) : std::string(hostclient::HostCLI::starting);
    self->err() << "Fernwick: update-now " << version << ": " << answer << "\n" << std::flush;
    return answer;
  };
  // Loading GIO and owning the name on the bus take round trips to the bus:
  // on a thread of their own while the core starts, so that the core's start
  // does not wait for them. Whatever the core reports after its start waits
  // for them (awaitListener), so that the name is owned before the app acts
  // on it and before its state file leaves "starting".
  update::AppCalls calls;
  calls.open = [w](std::vector<std::string> paths) {
    if (auto self = w.lock()) self->handedOver(paths);
  };
  calls.openApp = [w](std::string id) {
    if (auto self = w.lock()) self->openInstalledApp(std::move(id));
  };
  updateNowStart_ = std::thread([this, decide, calls, busName = setup_.busName, folder = setup_.bundlePath] {
    auto listener = update::BusUpdateNowListener::Start(loop_, busName, folder, decide, ::getuid(), calls);
    if (listener) startedListener_ = *std::move(listener);
  });
}

void AppDelegate::awaitListener() {
  if (!updateNowStart_.joinable()) return;
  updateNowStart_.join();
  updateNow_ = std::move(startedListener_);
}

void AppDelegate::startHost() {
  if (setup_.identity.usesCandidateHome() && !home_) return;
  if (process_ && !hostclient::HostRestartPolicy::shouldStart(process_->state())) return;
  std::map<std::string, std::string> env;
  if (home_) env = CandidateHome::environment(*home_, candidateFresh_);
  candidateFresh_ = false;
  hostclient::HostLaunch launch(setup_.corePath, setup_.identity.hostEnvironment(env));
  launch.stderrCopy = setup_.stderrCopy;
  coordinator_.reset();
  process_ = std::make_unique<hostclient::HostProcess>(loop_, launch, kRestartDelays, kFastFailureWindow,
                                                       kFastFailureLimit);
  coordinator_ = std::make_unique<update::TerminationCoordinator>(loop_, *host_, *process_, *alerts_, kReplyBound,
                                                                 kExitBound);
  std::weak_ptr<AppDelegate> w = weak_from_this();
  hostclient::HostProcess* supervisor = process_.get();
  process_->onReady = [w, supervisor](const hostclient::HostReady&,
                                      std::shared_ptr<hostclient::LoopbackHostClient> client) {
    if (auto self = w.lock()) self->onReady(supervisor, std::move(client));
  };
  process_->onState = [w, supervisor](const HostState& s) {
    if (auto self = w.lock()) self->onState(supervisor, s);
  };
  writeState();
  process_->start([](const HostState&) {});
  // Posted after the start, so the core is launched first: the settings
  // record prepared for it goes to the disk while it starts.
  if (home_ && !settingsFlushed_) {
    settingsFlushed_ = true;
    loop_.Post([w, home = *home_] {
      auto flushed = CandidateHome::flushSettings(home);
      if (auto self = w.lock(); self && !flushed)
        self->err() << "Fernwick Candidate: " << flushed.error().description << "\n" << std::flush;
    });
  }
}

void AppDelegate::onReady(hostclient::HostProcess* supervisor, std::shared_ptr<hostclient::LoopbackHostClient> client) {
  if (supervisor != process_.get()) return;
  awaitListener();
  std::weak_ptr<AppDelegate> w = weak_from_this();
  // Each step runs once the one before it has ended.
  auto finish = [w] {
    auto self = w.lock();
    if (!self) return;
    self->reportPrepared();
    self->opener_->hostReady();
    if (auto id = std::exchange(self->pendingApp_, std::nullopt))
      self->model_->send(hostclient::HostAction{hostclient::HostAction::openApp{*id}});
    self->writeState();
    self->seedProfile();
  };
  auto coordinate = [w, finish] {
    auto self = w.lock();
    if (!self) return;
    self->updates_->start(self->updateRefusal_, [w, finish] {
      auto self = w.lock();
      if (!self) return;
      self->updates_->setAutomatic(self->relay_->last().update.automatic);
      finish();
    });
  };
  relay_->attach(std::move(client), [w, coordinate] {
    auto self = w.lock();
    if (!self) return;
    self->attached_ = true;
    if (self->loginItems_) self->loginItems_->update(self->relay_->last().preferences.openAtLogin);
    // Every new core learns the prepared version once: from the update
    // coordination's first change or, failing that, at the end.
    self->reportedPrepared_.reset();
    self->confirmUpdate(coordinate);
  });
}

bool AppDelegate::hostAnswered() const {
  if (!process_ || attached_) return true;
  const HostState::Case c = process_->state().kind;
  return c == HostState::Case::failed || c == HostState::Case::stopped;
}

void AppDelegate::confirmUpdate(std::function<void()> then) {
  std::weak_ptr<AppDelegate> w = weak_from_this();
  cli_->confirm([w, then = std::move(then)](hostclient::HostCommandResult r) {
    if (auto self = w.lock()) {
      if (!r) {
        self->err() << "Fernwick: update-confirm failed: " << update::DescribeFailure(r.error()) << "\n" << std::flush;
      } else if (*r != "confirmed") {
        self->err() << "Fernwick: update-confirm answered " << *r << "\n" << std::flush;
      }
    }
    then();
  });
}

void AppDelegate::onState(hostclient::HostProcess* supervisor, const HostState& state) {
  if (supervisor != process_.get()) return;
  // The report of a start comes before the core is launched, which must not
  // wait for the listener; what follows it does.
  if (state.kind != HostState::Case::starting) awaitListener();
  switch (state.kind) {
    case HostState::Case::running:
      writeState();
      return;
    case HostState::Case::starting:
      opener_->hostGone();
      writeState();
      return;
    case HostState::Case::failed:
      if (state.failure->code == "already-running" && !updateNow_ && alreadyRunning()) return;
      if (state.failure->code == "port-taken" && state.failure->port) alerts_->portTaken(*state.failure->port);
      [[fallthrough]];
    case HostState::Case::stopped:
      opener_->hostGone();
      relay_->hostGone();
      writeState();
      return;
  }
}

bool AppDelegate::alreadyRunning() {
  // The copy that owns the bundle id on the session bus (this one does not,
  // or it would have answered there) runs the core.
  auto other = OtherRunning(setup_.busName);
  if (!other) return false;
  std::weak_ptr<AppDelegate> w = weak_from_this();
  const std::string lock = CoreLockPath(home_ ? std::optional(CandidateHome::configBase(*home_)) : std::nullopt);
  if (IsLegacy(*other, lock)) {
    // Stopped once per launch; then the core starts again.
    if (!std::exchange(legacyStopTried_, true) && StopLegacy(*other, 3)) {
      loop_.Post([w] {
        if (auto self = w.lock()) self->startHost();
      });
      return true;
    }
    alerts_->legacyStillRunning([w] {
      if (auto self = w.lock(); self && self->setup_.exit) self->setup_.exit(0);
    });
    return true;
  }
  Give(setup_.busName, opener_->queued(), std::exchange(pendingApp_, std::nullopt), err());
  if (setup_.exit) setup_.exit(0);
  return true;
}

void AppDelegate::reportPrepared() {
  std::string prepared = updates_ ? updates_->prepared().value_or("") : "";
  if (reportedPrepared_ == prepared) return;
  reportedPrepared_ = prepared;
  host_->perform(hostclient::HostAction{hostclient::HostAction::updatePrepared{prepared}}, [](hostclient::HostOutcome) {});
}

std::string AppDelegate::stateText() const {
  json::Object o;
  // The last snapshot read in place (a conditional with an empty snapshot
  // would copy it whole on every write).
  const model::HostSnapshot* last = relay_ ? &relay_->last() : nullptr;
  const HostState state = process_ ? process_->state() : HostState::starting();
  o.Set("state", json::Value(stateName(state.kind)));
  o.Set("epoch", json::Value(last ? last->epoch : std::string()));
  o.Set("rev", json::Value(last ? last->rev : int64_t{0}));
  o.Set("folders", json::Value(static_cast<int64_t>(last ? last->folders.size() : 0)));
  o.Set("failure", json::Value(state.failure ? state.failure->code : ""));
  o.Set("updateGate", json::Value(updates_ ? updates_->gate() : ""));
  o.Set("updateFramework", json::Value(updates_ ? updates_->updateFramework() : ""));
  o.Set("prepared", json::Value(updates_ ? updates_->prepared().value_or("") : ""));
  if (profile_) {
    o.Set("profile", json::Value(std::string(coding::RawValue(*profile_))));
    o.Set("seeded", json::Value(seeded_));
  }
  if (seedError_) o.Set("seedError", json::Value(*seedError_));
  json::WriteOptions opts = json::GoNoHtmlOptions();
  opts.key_order = json::KeyOrder::kSorted;
  return json::Write(json::Value(std::move(o)), opts).value_or("{}");
}

void AppDelegate::writeState() {
  if (!home_) return;
  std::string text = stateText();
  if (text == writtenState_) return;
  // Whole after any crash of the app (a rename); not flushed to the disk,
  // as it only follows the running app and is written on every snapshot.
  base::WriteOptions opts;
  opts.sync = false;
  if (base::WriteFileAtomic(*home_ + "/" + CandidateHome::kStateFile, text, opts)) writtenState_ = std::move(text);
}

void AppDelegate::seedProfile() {
  if (!profile_ || !home_ || seedStarted_) return;
  seedStarted_ = true;
  std::weak_ptr<AppDelegate> w = weak_from_this();
  seeder::ProfileSeeder::seed(loop_, *profile_, *home_, host_, [w](std::optional<seeder::Failure> failure) {
    auto self = w.lock();
    if (!self) return;
    if (failure) {
      self->seedError_ = seeder::Describe(*failure);
    } else {
      self->seeded_ = true;
    }
    self->writeState();
  });
}

AppDelegate::TerminateReply AppDelegate::shouldTerminate(std::function<void(bool)> reply) {
  if (!coordinator_) return TerminateReply::now;
  if (quitting_) return TerminateReply::cancel;
  quitting_ = true;
  std::weak_ptr<AppDelegate> w = weak_from_this();
  auto answer = [w, reply = std::move(reply)](bool ends) {
    if (auto self = w.lock(); self && !ends) self->quitting_ = false;
    reply(ends);
  };
  // The windows' pages save first; a window the person keeps open keeps
  // the app running.
  auto quit = [w, answer = std::move(answer)](bool flushed) mutable {
    auto self = w.lock();
    if (!self || !flushed) return answer(false);
    self->updates_->terminate(
        [w](bool force, std::function<void(bool)> done) {
          auto self = w.lock();
          if (!self || !self->coordinator_) return done(true);
          self->coordinator_->quit(force, std::move(done));
        },
        std::move(answer));
  };
  if (windowsFlush_) {
    windowsFlush_(std::move(quit));
  } else {
    quit(true);
  }
  return TerminateReply::later;
}

}  // namespace fernwick::app::delegate
