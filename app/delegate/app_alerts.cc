#include "app/delegate/app_alerts.h"

#include "app/strings/open.h"
#include "app/strings/quit.h"
#include "app/strings/updates.h"

namespace fernwick::app::delegate {

void AppAlerts::say(const std::vector<std::string>& lines) {
  for (const auto& l : lines) out_ << "Fernwick: " << l << "\n";
  out_.flush();
}

void AppAlerts::askAboutUnsaved(const std::vector<std::string>& lines, std::function<void(update::QuitChoice)> done) {
  std::vector<std::string> all = {std::string(strings::Quit::unsavedTitle)};
  all.insert(all.end(), lines.begin(), lines.end());
  all.push_back(std::string(strings::Quit::keepOpen));
  say(all);
  done(update::QuitChoice::cancel);
}

void AppAlerts::askAboutRunningWork(std::function<void(bool)> done) {
  say({std::string(strings::Updates::runningWorkTitle), std::string(strings::Updates::runningWorkBody)});
  done(false);
}

void AppAlerts::updateNotStarted() {
  say({std::string(strings::Updates::notStartedTitle), std::string(strings::Updates::notStartedBody)});
}

void AppAlerts::restartFailed() {
  say({std::string(strings::Updates::restartFailedTitle), std::string(strings::Updates::restartFailedBody)});
}

void AppAlerts::checkEnded(update::UpdateCheckResult result) {
  if (result == update::UpdateCheckResult::latest) {
    say({std::string(strings::Updates::latestAlertTitle)});
  } else {
    say({std::string(strings::Updates::failedAlertTitle), std::string(strings::Updates::failedAlertBody)});
  }
}

void AppAlerts::portTaken(int64_t port) {
  say({strings::Quit::portTakenTitle(port), std::string(strings::Quit::portTakenMessage)});
  if (quit_) quit_();
}

void AppAlerts::cantOpen(const std::string& fileName, const hostwire::HostRefusal& refusal) {
  say({strings::Open::cantOpenTitle(fileName),
       refusal.text.empty() ? std::string(strings::Open::cantOpenFallback) : refusal.text});
}

void AppAlerts::cantInstall(const std::string& fileName, const hostwire::HostRefusal& refusal) {
  say({strings::Open::cantInstallTitle(fileName),
       refusal.text.empty() ? std::string(strings::Open::cantInstallFallback) : refusal.text});
}

}  // namespace fernwick::app::delegate
