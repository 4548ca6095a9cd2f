// LoginItemReconciler: keeps the app's login item in line with the person's
// "open at login" choice, which reaches the app in every snapshot.
//
// The first choice waits `delay` seconds on the loop's clock (from the
// first update, not from creation); then it and every later change apply
// at once. Applying true registers the login item unless it is enabled
// already, or unless an earlier launch recorded the move ("loginItemMovedV2")
// and this is the delayed first application: the person may have removed
// the item since, and only a change of the choice while the app runs
// registers it again. Once the item is enabled the core's autostart entry of
// older versions is removed and the move recorded. Applying false
// unregisters and removes that older entry.
//
// A choice counts as applied only once the login item matches it: a failed
// change is logged and tried again with a later snapshot, at most once a
// minute. REQUIRES: used on the loop's thread; the loop outlives it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/launch/app_defaults.h"
#include "app/launch/login_item.h"
#include "app/loop/loop.h"

namespace fernwick::app::launch {

class LoginItemReconciler {
 public:
  // The defaults key that records the finished move.
  static constexpr std::string_view movedKey = "loginItemMovedV2";
  // The least wait between two tries of a choice that failed.
  static constexpr double retryAfter = 60;

  // service, defaults and loop must outlive the reconciler.
  LoginItemReconciler(loop::Loop& loop, LoginItemService& service, std::string legacyEntry, AppDefaults& defaults,
                      double delay);
  ~LoginItemReconciler();
  LoginItemReconciler(const LoginItemReconciler&) = delete;
  LoginItemReconciler& operator=(const LoginItemReconciler&) = delete;

  // Takes the person's current choice; called with every snapshot.
  void update(bool wanted);

  bool scheduled() const { return scheduled_; }
  bool armed() const { return armed_; }
  const std::optional<bool>& wanted() const { return wanted_; }
  const std::optional<bool>& applied() const { return applied_; }

  // Where failures go (default: standard error).
  std::function<void(std::string_view)> log;

 private:
  void reconcile(bool wanted, bool fromSwitch);
  void removeLegacy();
  void failed(bool wanted, std::string_view what);

  loop::Loop& loop_;
  LoginItemService& service_;
  const std::string legacyEntry_;
  AppDefaults& defaults_;
  const double delay_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  bool scheduled_ = false;
  bool armed_ = false;
  std::optional<bool> wanted_;
  std::optional<bool> applied_;
  std::optional<bool> failedWish_;  // the choice whose last try failed
  loop::Time failedAt_{};
};

}  // namespace fernwick::app::launch
