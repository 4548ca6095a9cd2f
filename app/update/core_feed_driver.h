// CoreFeedDriver: the update driver over the core's own signed-feed
// updater, reached through the host client. Its events come from the
// snapshot's update record, compared with the one before:
//
//   checking rises                 checking
//   downloading v (new)            found v
//   ready v (new)                  ready v (upToDate when v is skipped)
//   a new last check "up-to-date"  upToDate, then checkEnded
//   a new last check "failed"      aborted (the error), then checkEnded
//   any other new last check       checkEnded
//
// checkNow is "update.check", installNow "update.start", automatic the
// autoUpdate preference; a refusal of the first two is checkSkipped or
// installFailed with the refusal's text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hostclient/host_client.h"
#include "app/update/update_driver.h"

namespace fernwick::app::update {

// The parts of the snapshot's update record the driver follows.
struct FeedUpdate {
  bool checking = false;
  std::optional<std::string> downloading;
  std::optional<std::string> ready;
  std::string lastCheckAt;      // changes with every check that ended
  std::string lastCheckResult;  // "up-to-date", "found", "failed", ...
  std::string lastCheckError;

  bool operator==(const FeedUpdate&) const = default;
};

// The events between two records.
std::vector<UpdateEvent> FeedEvents(const FeedUpdate& before, const FeedUpdate& now);

class CoreFeedDriver : public UpdateDriver {
 public:
  CoreFeedDriver(hostclient::HostClient& host, bool automatic);
  ~CoreFeedDriver() override { *alive_ = false; }

  void start(Events events, SkipReason skipReason) override;
  void installNow() override;
  void checkNow() override;
  bool automatic() const override { return automatic_; }
  void setAutomatic(bool on) override;
  // The core's updater installs only when asked (installNow): a quit never
  // installs behind the app's back, so there is nothing to hold.
  void holdInstallAtThisQuit() override {}

  // Each new update record of the core.
  void observe(const FeedUpdate& record);

 private:
  void emit(const UpdateEvent& e);

  hostclient::HostClient& host_;
  bool automatic_;
  Events events_;
  SkipReason skip_;
  FeedUpdate last_;
  // Answers of the host that come after the driver is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace fernwick::app::update
