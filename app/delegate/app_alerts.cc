#include "app/delegate/app_alerts.h"

namespace fernwick::app::delegate {

namespace AlertOf = alerts::AlertOf;

void AppAlerts::attach(AlertWindows* windows) {
  windows_ = windows;
  next();
}

void AppAlerts::ask(Alert alert, std::function<void(int)> answered) {
  if (waiting_.size() >= kMaxWaiting) {
    // A flood of alerts (a later launch's files, each refused): the rest
    // answer as closed unseen.
    if (answered) answered(alerts::kAlertClosed);
    return;
  }
  waiting_.emplace_back(std::move(alert), std::move(answered));
  next();
}

void AppAlerts::next() {
  if (!windows_ || showing_ || waiting_.empty()) return;
  auto [alert, answered] = std::move(waiting_.front());
  waiting_.pop_front();
  showing_ = true;
  if (onShow) onShow(alert);
  std::weak_ptr<int> alive = alive_;
  windows_->show(alert, [this, alive, answered = std::move(answered)](int response) {
    if (!alive.lock()) return;
    showing_ = false;
    if (answered) answered(response);
    next();
  });
}

void AppAlerts::askAboutUnsaved(const std::vector<std::string>& names, std::function<void(update::QuitChoice)> done) {
  ask(AlertOf::unsaved(names), [done = std::move(done)](int r) {
    done(r == 0 ? update::QuitChoice::retry : r == 1 ? update::QuitChoice::quitAnyway : update::QuitChoice::cancel);
  });
}

void AppAlerts::askAboutRunningWork(std::function<void(bool)> done) {
  ask(AlertOf::runningWork(), [done = std::move(done)](int r) { done(r == 0); });
}

void AppAlerts::updateNotStarted() { ask(AlertOf::updateNotStarted(), {}); }

void AppAlerts::restartFailed() { ask(AlertOf::restartFailed(), {}); }

void AppAlerts::checkEnded(update::UpdateCheckResult result) {
  ask(result == update::UpdateCheckResult::latest ? AlertOf::checkLatest(currentVersion_ ? currentVersion_() : "")
                                                  : AlertOf::checkFailed(),
      {});
}

void AppAlerts::portTaken(int64_t port) {
  ask(AlertOf::portTaken(port), [this, alive = std::weak_ptr<int>(alive_)](int r) {
    if (r == 0 && alive.lock() && quit_) quit_();
  });
}

void AppAlerts::cantOpen(const std::string& fileName, const hostwire::HostRefusal& refusal) {
  ask(AlertOf::cantOpen(fileName, refusal.text), {});
}

void AppAlerts::cantInstall(const std::string& fileName, const hostwire::HostRefusal& refusal) {
  ask(AlertOf::cantInstall(fileName, refusal.text), {});
}

void AppAlerts::finishingUp(int64_t files, std::function<void(bool)> done) {
  ask(AlertOf::finishingUp(files), [done = std::move(done)](int r) { done(r == 0); });
}

void AppAlerts::legacyStillRunning(std::function<void()> done) {
  ask(AlertOf::legacyStillRunning(), [done = std::move(done)](int) { done(); });
}

}  // namespace fernwick::app::delegate
