// AppModel's actions: one per key, the latest wish of each slot queued, the
// outcomes applied, restarts of the core, and the flows that pick a file or
// a place before they run an action.
#include "app/appmodel/action_keys.h"
#include "app/appmodel/app_model.h"
#include "app/appmodel/file_opener.h"
#include "app/appmodel/folder_chooser.h"
#include "app/loop/loop.h"
#include "lib/base/filepath.h"

namespace fernwick::app::appmodel {
namespace {

constexpr std::string_view kSampleChooseFile = "Build 1: this would ask you to choose a .fernwick file.";
constexpr std::string_view kSampleChooseApp = "Build 1: this would ask you to choose an HTML file to install.";

HostRefusal Refusal(std::string code, std::string text = {}, bool retryable = false) {
  return HostRefusal{.code = std::move(code), .text = std::move(text), .retryable = retryable};
}

bool IsRefusal(const HostOutcome& o, std::string_view code) {
  const auto* r = std::get_if<HostOutcome::refused>(&o.value);
  return r && r->refusal.code == code;
}

// The model's own answers for an action that waits or repeats one running.
bool IsOwnHold(const HostRefusal& r) { return r.code == "duplicate" || r.code == "queued"; }

}  // namespace

HostRefusal QueuedRefusal() { return Refusal("queued"); }
HostRefusal DuplicateRefusal() { return Refusal("duplicate"); }
HostRefusal InterruptedRefusal() { return Refusal("interrupted", std::string(kRestartNote), true); }

void AppModel::send(HostAction action) {
  loop_.Post([self = shared_from_this(), action = std::move(action)]() mutable {
    self->run(std::move(action), true, [](HostOutcome) {});
  });
}

void AppModel::submit(HostAction action, std::function<void(HostOutcome)> done) {
  run(std::move(action), false, std::move(done));
}

void AppModel::run(HostAction action, bool announce, std::function<void(HostOutcome)> done) {
  const std::string key = actionKey(action);
  if (inFlight_.contains(key)) {
    if (slot(action)) {
      queued_.insert_or_assign(key, std::move(action));
      changed(Property::pending);
      return done(HostOutcome{HostOutcome::refused{QueuedRefusal()}});
    }
    return done(HostOutcome{HostOutcome::refused{DuplicateRefusal()}});
  }
  inFlight_.emplace(key, action);
  if (slot(action)) changed(Property::pending);
  const int64_t generation = generation_;
  host_->perform(action, [self = shared_from_this(), key, action, announce, generation,
                          done = std::move(done)](HostOutcome outcome) {
    if (self->generation_ != generation) return done(HostOutcome{HostOutcome::refused{InterruptedRefusal()}});
    self->finish(key, action, announce, outcome);
    done(std::move(outcome));
  });
}

void AppModel::finish(const std::string& key, const HostAction& action, bool announce, HostOutcome outcome) {
  inFlight_.erase(key);
  if (auto* r = std::get_if<HostOutcome::refused>(&outcome.value)) {
    if (announce) say(r->refusal.text);
  } else {
    receive(std::move(std::get<HostOutcome::done>(outcome.value).snapshot));
  }
  const bool slotted = slot(action).has_value();
  auto next = queued_.find(key);
  if (next == queued_.end()) {
    if (slotted) changed(Property::pending);
    return;
  }
  HostAction follow = std::move(next->second);
  queued_.erase(next);
  if (slotted) changed(Property::pending);
  if (follow == action) return;
  loop_.Post([self = shared_from_this(), follow = std::move(follow), announce]() mutable {
    self->run(std::move(follow), announce, [](HostOutcome) {});
  });
}

std::optional<HostAction> AppModel::pending(const std::string& key) const {
  if (auto q = queued_.find(key); q != queued_.end()) return q->second;
  if (auto r = inFlight_.find(key); r != inFlight_.end()) return r->second;
  return std::nullopt;
}

std::optional<HostAction> AppModel::pendingServed(const std::string& folderID) const {
  return pending("folder.served." + folderID);
}
std::optional<HostAction> AppModel::pendingSynced(const std::string& folderID) const {
  return pending("folder.synced." + folderID);
}
std::optional<HostAction> AppModel::pendingShared(const std::string& folderID) const {
  return pending("folder.shared." + folderID);
}
std::optional<HostAction> AppModel::pendingAppShared(const std::string& appID) const {
  return pending("app.shared." + appID);
}

bool AppModel::isPending(const HostAction& action) const { return inFlight_.contains(actionKey(action)); }

void AppModel::check(const HostAction& action, std::function<void(CheckResult)> done) {
  host_->check(action, std::move(done));
}

void AppModel::hostRestarted() {
  ++generation_;
  const bool cutOff = !inFlight_.empty() || !queued_.empty();
  inFlight_.clear();
  queued_.clear();
  if (cutOff) changed(Property::pending);
  if (cutOff) say(std::string(kRestartNote));
}

void AppModel::chooseAFile() {
  if (isSample()) return say(std::string(kSampleChooseFile));
  loop_.Post([self = shared_from_this()] {
    if (!self->folderChooser_) return;
    self->folderChooser_->chooseFile([self](std::optional<std::string> path) {
      if (!path || path->empty()) return;
      if (self->fileOpener_) return self->fileOpener_->open({*path});
      self->send(HostAction{HostAction::openFile{*path}});
    });
  });
}

void AppModel::chooseAppToInstall() {
  if (isSample()) return say(std::string(kSampleChooseApp));
  loop_.Post([self = shared_from_this()] {
    if (!self->folderChooser_) return;
    self->folderChooser_->chooseFileToInstall([self](std::optional<std::string> path) {
      if (!path || path->empty()) return;
      self->run(HostAction{HostAction::installApp{*path}}, false, [self, path = *path](HostOutcome outcome) {
        const auto* r = std::get_if<HostOutcome::refused>(&outcome.value);
        if (!r || IsOwnHold(r->refusal)) return;
        if (self->onInstallRefused) return self->onInstallRefused(base::filepath::Base(path), r->refusal);
        self->say(r->refusal.text);
      });
    });
  });
}

void AppModel::recoverDocument(model::RecentDocument document) {
  loop_.Post([self = shared_from_this(), document = std::move(document)]() mutable {
    self->recoverAt(std::move(document));
  });
}

// One round of the recovery: pick a place, then recover there; a place that
// is taken asks again.
void AppModel::recoverAt(model::RecentDocument document) {
  if (!folderChooser_) return;
  const std::string name = document.name;
  folderChooser_->chooseDestination(
      name, [self = shared_from_this(), document = std::move(document)](std::optional<std::string> place) mutable {
        if (!place || place->empty()) return;
        HostAction recover{HostAction::recoverDocument{document.id, *place}};
        self->run(std::move(recover), true, [self, document = std::move(document)](HostOutcome outcome) mutable {
          if (IsRefusal(outcome, "destination-exists")) self->recoverAt(std::move(document));
        });
      });
}

}  // namespace fernwick::app::appmodel
