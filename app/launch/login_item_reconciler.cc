#include "app/launch/login_item_reconciler.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace fernwick::app::launch {

LoginItemReconciler::LoginItemReconciler(loop::Loop& loop, LoginItemService& service, std::string legacyEntry,
                                         AppDefaults& defaults, double delay)
    : loop_(loop), service_(service), legacyEntry_(std::move(legacyEntry)), defaults_(defaults), delay_(delay) {
  log = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); };
}

LoginItemReconciler::~LoginItemReconciler() = default;

void LoginItemReconciler::update(bool wanted) {
  wanted_ = wanted;
  if (!armed_) {
    if (scheduled_) return;
    scheduled_ = true;
    std::weak_ptr<int> alive = alive_;
    loop_.PostAfter(loop::Seconds(delay_), [this, alive] {
      if (!alive.lock()) return;
      armed_ = true;
      if (wanted_) reconcile(*wanted_, false);
    });
    return;
  }
  if (applied_ == wanted) return;
  if (failedWish_ == wanted && loop_.Now() - failedAt_ < loop::Seconds(retryAfter)) return;
  reconcile(wanted, true);
}

void LoginItemReconciler::failed(bool wanted, std::string_view what) {
  failedWish_ = wanted;
  failedAt_ = loop_.Now();
  if (log) log(fmt::format("launch: the login item was not {}: {}", wanted ? "added" : "removed", what));
}

void LoginItemReconciler::reconcile(bool wanted, bool fromSwitch) {
  if (!wanted) {
    auto removed = service_.unregisterItem();
    removeLegacy();
    if (!removed) return failed(false, removed.error().message());
    if (service_.status() == LoginItemStatus::enabled) return failed(false, "it is still enabled");
    applied_ = false;
    failedWish_.reset();
    return;
  }
  std::string problem;
  bool tried = false;
  if (service_.status() != LoginItemStatus::enabled && (fromSwitch || !defaults_.boolean(std::string(movedKey)))) {
    tried = true;
    if (auto added = service_.registerItem(); !added) problem = added.error().message();
  }
  if (service_.status() == LoginItemStatus::enabled) {
    removeLegacy();
    if (auto saved = defaults_.setBoolean(std::string(movedKey), true); !saved && log) log(saved.error().message());
    applied_ = true;
    failedWish_.reset();
    return;
  }
  if (!tried) {
    // The person removed the item after the move: leave it so.
    applied_ = true;
    return;
  }
  failed(true, problem.empty() ? "it is not enabled" : problem);
}

void LoginItemReconciler::removeLegacy() {
  if (::unlink(legacyEntry_.c_str()) != 0 && errno != ENOENT && log)
    log(fmt::format("launch: removing {}: {}", legacyEntry_, std::strerror(errno)));
}

}  // namespace fernwick::app::launch
