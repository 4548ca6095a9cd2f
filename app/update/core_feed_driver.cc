#include "app/update/core_feed_driver.h"

#include <utility>
#include <variant>

#include "app/hostwire/host_action.h"

namespace fernwick::app::update {

using hostwire::HostAction;
using hostwire::HostOutcome;
using K = UpdateEvent::Kind;

FeedUpdate FeedUpdate::Of(const model::UpdateState& u) {
  return FeedUpdate{.checking = u.checking, .downloading = u.downloading, .ready = u.ready, .lastCheck = u.lastCheck};
}

std::vector<UpdateEvent> FeedEvents(const FeedUpdate& before, const FeedUpdate& now) {
  std::vector<UpdateEvent> out;
  const bool ended = now.lastCheck && now.lastCheck != before.lastCheck;
  // A check that began and ended between two records still began.
  if (!before.checking && (now.checking || ended)) out.push_back({K::checking, ""});
  if (now.downloading && now.downloading != before.downloading) out.push_back({K::found, *now.downloading});
  if (now.ready && now.ready != before.ready) out.push_back({K::ready, *now.ready});
  if (ended) {
    if (now.lastCheck->result == "latest") out.push_back({K::upToDate, ""});
    if (now.lastCheck->result == "failed") out.push_back({K::aborted, std::string(kCheckFailed)});
    out.push_back({K::checkEnded, ""});
  }
  return out;
}

CoreFeedDriver::CoreFeedDriver(hostclient::HostClient& host, bool automatic) : host_(host), automatic_(automatic) {}

CoreFeedDriver::~CoreFeedDriver() {
  *alive_ = false;
  if (subscription_) subscription_->cancel();
}

void CoreFeedDriver::emit(const UpdateEvent& e) {
  if (events_) events_(e);
}

void CoreFeedDriver::start(Events events, SkipReason skipReason) {
  events_ = std::move(events);
  skip_ = std::move(skipReason);
  emit({K::started, ""});
  if (subscription_) return;
  subscription_ = host_.subscribe([this, alive = std::weak_ptr<bool>(alive_)](const model::HostSnapshot& s) {
    auto l = alive.lock();
    if (!l || !*l) return;
    automatic_ = s.update.automatic;
    observe(FeedUpdate::Of(s.update));
  });
  // The snapshot the core shows now, for a client that sends only changes.
  host_.load([this, alive = std::weak_ptr<bool>(alive_)](hostclient::LoadResult r) {
    auto l = alive.lock();
    if (!l || !*l || !r || last_) return;
    automatic_ = r->update.automatic;
    observe(FeedUpdate::Of(r->update));
  });
}

void CoreFeedDriver::observe(const FeedUpdate& record) {
  FeedUpdate before;
  if (last_) {
    before = *last_;
  } else {
    before.lastCheck = record.lastCheck;
  }
  last_ = record;
  for (const auto& e : FeedEvents(before, record)) {
    if (e.kind == K::ready && skip_) {
      if (auto why = skip_(e.text); why && !why->empty()) {
        emit({K::upToDate, ""});
        continue;
      }
    }
    emit(e);
  }
}

void CoreFeedDriver::checkNow() {
  host_.perform(HostAction{HostAction::checkForUpdates{}}, [this, alive = std::weak_ptr<bool>(alive_)](HostOutcome o) {
    auto l = alive.lock();
    if (!l || !*l) return;
    if (auto* r = std::get_if<HostOutcome::refused>(&o.value)) emit({K::checkSkipped, r->refusal.text});
  });
}

void CoreFeedDriver::installNow() {
  host_.perform(HostAction{HostAction::startUpdate{}}, [this, alive = std::weak_ptr<bool>(alive_)](HostOutcome o) {
    auto l = alive.lock();
    if (!l || !*l) return;
    if (auto* r = std::get_if<HostOutcome::refused>(&o.value)) emit({K::installFailed, r->refusal.text});
  });
}

void CoreFeedDriver::setAutomatic(bool on) {
  automatic_ = on;
  host_.perform(HostAction{HostAction::setAutoUpdate{on}}, [](HostOutcome) {});
}

std::shared_ptr<UpdateDriver> MakeUpdateDriver(hostclient::HostClient& host) {
  // Automatic until the core's first snapshot tells its preference.
  return std::make_shared<CoreFeedDriver>(host, true);
}

}  // namespace fernwick::app::update
