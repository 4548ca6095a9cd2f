#include "app/update/core_feed_driver.h"

#include <utility>
#include <variant>

namespace fernwick::app::update {

using hostwire::HostAction;
using hostwire::HostOutcome;
using K = UpdateEvent::Kind;

std::vector<UpdateEvent> FeedEvents(const FeedUpdate& before, const FeedUpdate& now) {
  std::vector<UpdateEvent> out;
  if (now.checking && !before.checking) out.push_back({K::checking, ""});
  if (now.downloading && now.downloading != before.downloading) out.push_back({K::found, *now.downloading});
  if (now.ready && now.ready != before.ready) out.push_back({K::ready, *now.ready});
  if (now.lastCheckAt != before.lastCheckAt && !now.lastCheckAt.empty()) {
    if (now.lastCheckResult == "up-to-date") out.push_back({K::upToDate, ""});
    if (now.lastCheckResult == "failed") out.push_back({K::aborted, now.lastCheckError});
    out.push_back({K::checkEnded, ""});
  }
  return out;
}

CoreFeedDriver::CoreFeedDriver(hostclient::HostClient& host, bool automatic) : host_(host), automatic_(automatic) {}

void CoreFeedDriver::emit(const UpdateEvent& e) {
  if (events_) events_(e);
}

void CoreFeedDriver::start(Events events, SkipReason skipReason) {
  events_ = std::move(events);
  skip_ = std::move(skipReason);
  emit({K::started, ""});
}

void CoreFeedDriver::observe(const FeedUpdate& record) {
  auto events = FeedEvents(last_, record);
  last_ = record;
  for (const auto& e : events) {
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

}  // namespace fernwick::app::update
