// AppAlerts: the one presenter of the desktop app's alerts. Each question
// or notice is an Alert (alert.h) shown application-modal by the app's
// AlertWindows, one at a time in the order asked; until the windows are
// attached (the app's Qt part loads once the core has answered) the alerts
// wait, a bounded number of them. Each answer is read from the button
// pressed: an alert closed without one answers as its cancel would.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/alerts/alert.h"
#include "app/hostwire/host_action.h"
#include "app/update/update_driver.h"

namespace fernwick::app::delegate {

using alerts::Alert;
using alerts::AlertWindows;

class AppAlerts : public update::UpdatePresenter {
 public:
  // currentVersion: the version the core runs now (the model's snapshot);
  // quit: asks the app to terminate (the port alert's button).
  AppAlerts(std::function<std::string()> currentVersion, std::function<void()> quit)
      : currentVersion_(std::move(currentVersion)), quit_(std::move(quit)) {}

  // The windows that show the alerts from now on; what waited shows first.
  void attach(AlertWindows* windows);
  // Called with each alert as it is shown.
  std::function<void(const Alert&)> onShow;

  void askAboutUnsaved(const std::vector<std::string>& names, std::function<void(update::QuitChoice)> done) override;
  void askAboutRunningWork(std::function<void(bool)> done) override;
  void updateNotStarted() override;
  void restartFailed() override;
  void checkEnded(update::UpdateCheckResult result) override;

  void portTaken(int64_t port);
  void cantOpen(const std::string& fileName, const hostwire::HostRefusal& refusal);
  void cantInstall(const std::string& fileName, const hostwire::HostRefusal& refusal);
  // done(true) when the person pressed the button before it closed itself.
  void finishingUp(int64_t files, std::function<void(bool)> done);
  // The older copy would not quit; done once the person has seen it.
  void legacyStillRunning(std::function<void()> done);

  // At most this many alerts wait behind the one shown; more answer as
  // closed at once.
  static constexpr size_t kMaxWaiting = 16;

  bool showing() const { return showing_; }
  size_t waiting() const { return waiting_.size(); }

 private:
  void ask(Alert alert, std::function<void(int)> answered);
  void next();

  std::function<std::string()> currentVersion_;
  std::function<void()> quit_;
  AlertWindows* windows_ = nullptr;
  std::deque<std::pair<Alert, std::function<void(int)>>> waiting_;
  bool showing_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace fernwick::app::delegate
