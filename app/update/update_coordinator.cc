#include "app/update/update_coordinator.h"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "app/strings/texts.h"
#include "app/update/update_gate.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"

namespace fernwick::app::update {
namespace {

using hostclient::HostCommandError;

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The pages of a "refused unsaved" answer, or the no-answer line when the
// list is not a JSON array of texts.
std::vector<std::string> UnsavedPages(std::string_view list) {
  std::vector<std::string> pages;
  auto v = json::Read(list);
  bool ok = v.has_value() && v->IsArray();
  if (ok) {
    for (const auto& item : v->array()) {
      if (!item.IsString()) {
        ok = false;
        break;
      }
      pages.push_back(item.string());
    }
  }
  if (!ok) return {std::string(strings::Quit::noAnswer)};
  return pages;
}

}  // namespace

std::string DescribeFailure(const hostclient::HostCommandFailure& failure) {
  if (const auto* e = std::get_if<base::Error>(&failure)) return e->message();
  const auto& c = std::get<HostCommandError>(failure);
  switch (c.kind) {
    case HostCommandError::Case::timedOut:
      return fmt::format("fernwick {} did not answer in time", c.commandLine);
    case HostCommandError::Case::noAnswer:
      return fmt::format("fernwick {} ended without an answer (status {})", c.commandLine, c.status);
    case HostCommandError::Case::stillStarting:
      return fmt::format("fernwick {} kept answering that the core is starting", c.commandLine);
  }
  return "fernwick command failed";
}

UpdateCoordinator::UpdateCoordinator(loop::Loop& loop, std::shared_ptr<UpdateDriver> driver,
                                     hostclient::HostCommands& host, UpdatePresenter& presenter, int32_t appPID,
                                     std::string version, double notStartedAfter)
    : logLine([](const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }),
      loop_(loop),
      driver_(std::move(driver)),
      host_(host),
      presenter_(presenter),
      appPID_(appPID),
      version_(std::move(version)),
      notStartedAfter_(notStartedAfter) {}

UpdateCoordinator::~UpdateCoordinator() { *alive_ = false; }

void UpdateCoordinator::notify() {
  if (onChange) onChange();
}

void UpdateCoordinator::turnOff(const std::string& reason) {
  offReason_ = reason;
  gate_ = "off " + reason;
  notify();
}

void UpdateCoordinator::start(UpdateGate::Refusal refusal, std::function<void()> done) {
  auto finish = [done = std::move(done)] {
    if (done) done();
  };
  if (started_ || offReason_) return finish();
  if (refusal != UpdateGate::Refusal::none) {
    turnOff("this copy of Fernwick cannot update itself (" + std::string(UpdateGate::describe(refusal)) + ")");
    return finish();
  }
  if (!driver_) {
    turnOff(std::string(kUpdaterName) + " is not running");
    return finish();
  }
  host_.status([this, finish, alive = std::weak_ptr<bool>(alive_)](hostclient::HostCommandResult r) {
    auto live = alive.lock();
    if (!live || !*live) return;
    // A start that answered while this one waited has decided already.
    if (!r || started_ || offReason_) return finish();
    std::string_view answer = *r;
    if (StartsWith(answer, "off")) {
      turnOff(std::string(TrimSpaces(answer.substr(3))));
      return finish();
    }
    gate_ = "on";
    notify();
    if (StartsWith(answer, "failed ")) {
      std::vector<std::string_view> pieces;
      std::string_view rest = answer;
      while (!rest.empty() && pieces.size() < 3) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (rest.empty()) break;
        if (pieces.size() == 2) {
          pieces.push_back(rest);
          break;
        }
        size_t sp = rest.find(' ');
        pieces.push_back(rest.substr(0, sp));
        rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp);
      }
      failedVersion_ = pieces.size() > 1 ? std::optional<std::string>(std::string(pieces[1])) : std::nullopt;
      failedReason_ = pieces.size() > 2 ? std::string(pieces[2]) : std::string();
    }
    started_ = true;
    std::weak_ptr<bool> weak = alive_;
    driver_->start(
        [this, weak](const UpdateEvent& e) {
          auto l = weak.lock();
          if (l && *l) handle(e);
        },
        [this, weak](const std::string& v) -> std::optional<std::string> {
          auto l = weak.lock();
          if (!l || !*l) return std::nullopt;
          return skipReason(v);
        });
    finish();
  });
}

std::optional<std::string> UpdateCoordinator::skipReason(const std::string& v) const {
  if (!failedVersion_ || *failedVersion_ != v) return std::nullopt;
  if (!failedReason_.empty()) return failedReason_;
  return "an earlier update to " + v + " did not start";
}

void UpdateCoordinator::handle(const UpdateEvent& e) {
  using K = UpdateEvent::Kind;
  switch (e.kind) {
    case K::startFailed:
      startFailed_ = e.text;
      updateFramework_ = "failed " + e.text;
      notify();
      return;
    case K::started:
      updateFramework_ = "started";
      notify();
      return;
    case K::checking:
      if (askPending_) {
        userInitiated_ = true;
        askPending_ = false;
      } else if (!checking_) {
        userInitiated_ = false;
      }
      checking_ = true;
      notify();
      return;
    case K::found:
      failedAt_.reset();
      if (!driver_ || driver_->automatic()) {
        downloading_ = e.text;
      } else {
        checking_ = false;
        userInitiated_ = false;
      }
      notify();
      return;
    case K::ready:
      prepared_ = e.text;
      downloading_.reset();
      userInitiated_ = false;
      checking_ = false;
      checkedAt_ = loop_.Now();
      failedAt_.reset();
      notify();
      if (requested_ && *requested_ == e.text) {
        requested_.reset();
        if (requestedAt_ && loop_.Now() - *requestedAt_ <= loop::Seconds(updateNowWindow)) restartToUpdate();
      }
      return;
    case K::upToDate:
      checking_ = false;
      checkedAt_ = loop_.Now();
      failedAt_.reset();
      notify();
      if (userInitiated_ && !prepared_) {
        userInitiated_ = false;
        presenter_.checkEnded(UpdateCheckResult::latest);
      }
      return;
    case K::checkEnded:
      checking_ = false;
      downloading_.reset();
      notify();
      return;
    case K::aborted:
    case K::installFailed:
      relaunch_ = false;
      failedAt_ = loop_.Now();
      notify();
      if (downloading_) {
        downloading_.reset();
        notify();
      }
      if (userInitiated_ && !prepared_) {
        userInitiated_ = false;
        presenter_.checkEnded(UpdateCheckResult::failed);
      }
      loop_.Post([this, alive = std::weak_ptr<bool>(alive_)] {
        auto l = alive.lock();
        if (l && *l) abortTxid();
      });
      return;
    case K::checkSkipped:
      if (checking_) userInitiated_ = true;
      askPending_ = false;
      return;
  }
}

void UpdateCoordinator::abortTxid() {
  if (!txid_) return;
  std::string t = std::move(*txid_);
  txid_.reset();
  host_.abort(t, [](hostclient::HostCommandResult) {});
}

void UpdateCoordinator::checkNow() {
  askPending_ = true;
  if (driver_) driver_->checkNow();
}

bool UpdateCoordinator::automatic() const { return driver_ ? driver_->automatic() : true; }

void UpdateCoordinator::setAutomatic(bool on) {
  if (driver_) driver_->setAutomatic(on);
  notify();
}

bool UpdateCoordinator::isTranslocatedOrReadOnly() const {
  std::string g = gate_;
  for (auto& c : g) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return g.find("translocated") != std::string::npos || g.find("read-only") != std::string::npos;
}

void UpdateCoordinator::restartToUpdate() {
  if (!prepared_ || !driver_) return;
  relaunch_ = true;
  driver_->installNow();
  loop_.PostAfter(loop::Seconds(notStartedAfter_), [this, alive = std::weak_ptr<bool>(alive_)] {
    auto l = alive.lock();
    if (!l || !*l) return;
    if (!quitAsked_ && relaunch_) {
      relaunch_ = false;
      presenter_.updateNotStarted();
    }
  });
}

std::string UpdateCoordinator::updateNow(const std::string& v) {
  if (!UpdateGate::isStrictVersion(v)) return "refused \"" + v + "\" is not X.Y.Z";
  if (v == version_) return "already " + version_;
  if (!UpdateGate::isNewer(v, version_)) return "refused v" + v + " is not newer than the running v" + version_;
  if (offReason_) return "refused self-update is off: " + *offReason_;
  if (!started_) return "starting";
  if (auto why = skipReason(v)) return "refused " + *why;
  if (startFailed_) return fmt::format("refused {} could not start: {}", kUpdaterName, *startFailed_);
  if (declined_ && *declined_ == v) return "failed the restart to v" + v + " was cancelled on screen";
  if (prepared_ && *prepared_ != v) {
    return fmt::format("failed {} holds v{} prepared, which installs at the next quit", kUpdaterName, *prepared_);
  }
  if (prepared_) {
    if (!relaunch_) restartToUpdate();
    return "accepted";
  }
  requested_ = v;
  requestedAt_ = loop_.Now();
  if (driver_) driver_->checkNow();
  return "accepted";
}

void UpdateCoordinator::beforeQuit(std::function<void(QuitPlan)> done) {
  quitAsked_ = true;
  if (!prepared_) return done(QuitPlan::proceed(false));
  prepareLoop(false, std::move(done));
}

void UpdateCoordinator::cancelQuit(const std::function<void(QuitPlan)>& done) {
  if (relaunch_) declined_ = prepared_;
  relaunch_ = false;
  done(QuitPlan::cancel());
}

void UpdateCoordinator::prepareLoop(bool force, std::function<void(QuitPlan)> done) {
  host_.prepare(*prepared_, appPID_, !relaunch_, force,
                [this, force, done = std::move(done), alive = std::weak_ptr<bool>(alive_)](
                    hostclient::HostCommandResult r) mutable {
                  auto l = alive.lock();
                  if (!l || !*l) return;
                  const std::string answer = r ? *r : "failed " + DescribeFailure(r.error());
                  constexpr std::string_view kPrepared = "prepared ";
                  constexpr std::string_view kUnsaved = "refused unsaved ";
                  if (StartsWith(answer, kPrepared)) {
                    txid_ = answer.substr(kPrepared.size());
                    return done(QuitPlan::proceed(true));
                  }
                  if (StartsWith(answer, kUnsaved)) {
                    presenter_.askAboutUnsaved(
                        UnsavedPages(std::string_view(answer).substr(kUnsaved.size())),
                        [this, force, done, alive](QuitChoice c) {
                          auto l2 = alive.lock();
                          if (!l2 || !*l2) return;
                          if (c == QuitChoice::cancel) return cancelQuit(done);
                          prepareLoop(force || c == QuitChoice::quitAnyway, done);
                        });
                    return;
                  }
                  if (answer == "refused running-work") {
                    presenter_.askAboutRunningWork([this, done, alive](bool anyway) {
                      auto l2 = alive.lock();
                      if (!l2 || !*l2) return;
                      if (!anyway) return cancelQuit(done);
                      prepareLoop(true, done);
                    });
                    return;
                  }
                  if (relaunch_) {
                    presenter_.restartFailed();
                    declined_ = prepared_;
                    relaunch_ = false;
                    return done(QuitPlan::cancel());
                  }
                  // The core did not prepare: the app still quits, but the
                  // update must not install behind a core that never closed
                  // its pages for it.
                  logLine("Fernwick: update-prepare failed: " + answer);
                  if (driver_) driver_->holdInstallAtThisQuit();
                  done(QuitPlan::proceed(false));
                });
}

void UpdateCoordinator::terminate(Quitter quitter, std::function<void(bool)> done) {
  beforeQuit([this, quitter = std::move(quitter), done = std::move(done),
              alive = std::weak_ptr<bool>(alive_)](QuitPlan plan) mutable {
    auto l = alive.lock();
    if (!l || !*l) return;
    if (plan.kind == QuitPlan::Kind::cancel) {
      quitAsked_ = false;
      return done(false);
    }
    quitter(plan.force, [this, done, alive](bool ends) {
      auto l2 = alive.lock();
      if (!l2 || !*l2) return;
      if (ends) return done(true);
      relaunch_ = false;
      quitAsked_ = false;
      abortTxid();
      done(false);
    });
  });
}

}  // namespace fernwick::app::update
