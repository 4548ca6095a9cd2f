// AppAlerts: the alerts of the desktop app while it has no windows. Each
// alert is written to standard error as lines; a question gets the answer
// that keeps the person's work: unsaved pages keep the app open, running
// work is not cut off by a restart. A taken port asks the app to quit, as
// the alert's one button would.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/hostwire/host_action.h"
#include "app/update/update_driver.h"

namespace fernwick::app::delegate {

class AppAlerts : public update::UpdatePresenter {
 public:
  // quit: asks the app to terminate (the port-taken alert's button).
  AppAlerts(std::ostream& out, std::function<void()> quit) : out_(out), quit_(std::move(quit)) {}

  void askAboutUnsaved(const std::vector<std::string>& lines, std::function<void(update::QuitChoice)> done) override;
  void askAboutRunningWork(std::function<void(bool)> done) override;
  void updateNotStarted() override;
  void restartFailed() override;
  void checkEnded(update::UpdateCheckResult result) override;

  void portTaken(int64_t port);
  void cantOpen(const std::string& fileName, const hostwire::HostRefusal& refusal);
  void cantInstall(const std::string& fileName, const hostwire::HostRefusal& refusal);

 private:
  void say(const std::vector<std::string>& lines);

  std::ostream& out_;
  std::function<void()> quit_;
};

}  // namespace fernwick::app::delegate
