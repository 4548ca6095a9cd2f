// CoreFeedDriver: the update driver over the core's own signed-feed
// updater, reached through the host client. Its events come from the
// snapshot's update record, compared with the one before:
//
//   checking rises                 checking
//   downloading v (new)            found v
//   ready v (new)                  ready v (upToDate when v is skipped)
//   a new last check "latest"      upToDate, then checkEnded
//   a new last check "failed"      aborted, then checkEnded
//   any other new last check       checkEnded
//
// A new last check whose start the records never showed (the check began
// and ended between two of them) is told as checking first.
//
// The first record the driver sees is compared with an idle one that
// already holds its last check: a check that ended before the driver
// started is not reported again, a version ready or downloading is.
//
// checkNow is "update.check", installNow "update.start", automatic the
// core's autoUpdate preference as its snapshots tell it; a refusal of the
// first two is checkSkipped or installFailed with the refusal's text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/hostclient/host_client.h"
#include "app/model/host_state.h"
#include "app/update/update_driver.h"

namespace fernwick::app::update {

// The parts of the snapshot's update record the driver follows.
struct FeedUpdate {
  bool checking = false;
  std::optional<std::string> downloading;
  std::optional<std::string> ready;
  std::optional<model::UpdateCheck> lastCheck;  // changes with every check that ended

  static FeedUpdate Of(const model::UpdateState& u);
  bool operator==(const FeedUpdate&) const = default;
};

// The reason given for a check the core reports failed (its record holds
// no more than the word).
inline constexpr std::string_view kCheckFailed = "the update check failed";

// The events between two records.
std::vector<UpdateEvent> FeedEvents(const FeedUpdate& before, const FeedUpdate& now);

class CoreFeedDriver : public UpdateDriver {
 public:
  CoreFeedDriver(hostclient::HostClient& host, bool automatic);
  ~CoreFeedDriver() override;

  // Reports started and follows the host's snapshots from now on.
  void start(Events events, SkipReason skipReason) override;
  void installNow() override;
  void checkNow() override;
  bool automatic() const override { return automatic_; }
  void setAutomatic(bool on) override;
  // The core's updater installs only when asked (installNow): a quit never
  // installs behind the app's back, so there is nothing to hold.
  void holdInstallAtThisQuit() override {}

  // Each new update record of the core (the snapshots of start come here).
  void observe(const FeedUpdate& record);

 private:
  void emit(const UpdateEvent& e);

  hostclient::HostClient& host_;
  bool automatic_;
  Events events_;
  SkipReason skip_;
  std::optional<FeedUpdate> last_;
  std::shared_ptr<hostwire::HostSubscription> subscription_;
  // Answers of the host that come after the driver is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The driver of this build ("the Fernwick updater"): the core's own
// updater, reached through host (the client the app keeps across the core's
// restarts), which must outlive it.
std::shared_ptr<UpdateDriver> MakeUpdateDriver(hostclient::HostClient& host);

}  // namespace fernwick::app::update
