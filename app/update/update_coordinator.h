// UpdateCoordinator: sits between the updater and the core. It starts the
// updater once the core says self-update is on, follows its events into
// the small state the screens show, asks the core to prepare before every
// quit while an update is prepared (asking the person when the core
// refuses), restarts into a prepared update, and answers update-now
// requests of other processes.
//
// Used on the app's run loop only; timers run on the loop's clock, and the
// tasks it starts do nothing once it is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/appmodel/update_coordinator.h"
#include "app/hostclient/host_cli.h"
#include "app/loop/loop.h"
#include "app/update/update_driver.h"
#include "app/update/update_gate.h"

namespace fernwick::app::update {

struct QuitPlan {
  enum class Kind { proceed, cancel };
  Kind kind = Kind::cancel;
  bool force = false;  // proceed: the core prepared the update

  static QuitPlan proceed(bool force) { return {Kind::proceed, force}; }
  static QuitPlan cancel() { return {Kind::cancel, false}; }
  bool operator==(const QuitPlan&) const = default;
};

// The printed form of a failed core command, after "failed ".
std::string DescribeFailure(const hostclient::HostCommandFailure& failure);

class UpdateCoordinator : public appmodel::UpdateCoordinator {
 public:
  using Time = loop::Time;
  using Quitter = std::function<void(bool force, std::function<void(bool ends)>)>;

  static constexpr double updateNowWindow = 60;

  UpdateCoordinator(loop::Loop& loop, std::shared_ptr<UpdateDriver> driver, hostclient::HostCommands& host,
                    UpdatePresenter& presenter, int32_t appPID, std::string version, double notStartedAfter = 40);
  ~UpdateCoordinator() override;
  UpdateCoordinator(const UpdateCoordinator&) = delete;
  UpdateCoordinator& operator=(const UpdateCoordinator&) = delete;

  // After every start of the core once it is ready, with the gate's
  // verdict (a refusal is kept in gate() by its words); starts the driver
  // at most once per run. done (optional) runs when the decision is made or
  // given up.
  void start(UpdateGate::Refusal refusal, std::function<void()> done = {});

  void restartToUpdate() override;
  void checkNow() override;
  bool automatic() const;
  void setAutomatic(bool on) override;
  // The gate names a translocated copy or a read-only folder.
  bool isTranslocatedOrReadOnly() const override;
  // The reply line of an update-now request for version.
  std::string updateNow(const std::string& version);
  void beforeQuit(std::function<void(QuitPlan)> done);
  // The app's termination: done(true) ends the app.
  void terminate(Quitter quitter, std::function<void(bool)> done);

  // Published state.
  bool checking() const override { return checking_; }
  std::optional<std::string> prepared() const override { return prepared_; }
  std::optional<std::string> downloading() const override { return downloading_; }
  bool started() const override { return started_; }
  std::optional<Time> checkedAt() const override { return checkedAt_; }
  std::optional<Time> failedAt() const override { return failedAt_; }
  const std::string& gate() const { return gate_; }
  const std::string& updateFramework() const { return updateFramework_; }
  std::optional<std::string> txid() const { return txid_; }
  bool relaunching() const { return relaunch_; }

  std::function<void()> onChange;
  // Where the coordinator's own lines go (standard error unless replaced).
  std::function<void(const std::string&)> logLine;

 private:
  void handle(const UpdateEvent& e);
  std::optional<std::string> skipReason(const std::string& v) const;
  void turnOff(const std::string& reason);
  void notify();
  void prepareLoop(bool force, std::function<void(QuitPlan)> done);
  void cancelQuit(const std::function<void(QuitPlan)>& done);
  void abortTxid();

  loop::Loop& loop_;
  std::shared_ptr<UpdateDriver> driver_;
  hostclient::HostCommands& host_;
  UpdatePresenter& presenter_;
  int32_t appPID_;
  std::string version_;
  double notStartedAfter_;

  std::optional<std::string> prepared_;
  bool started_ = false;
  bool checking_ = false;
  std::optional<Time> checkedAt_;
  std::optional<Time> failedAt_;
  std::optional<std::string> downloading_;
  std::string gate_;
  std::string updateFramework_;
  bool relaunch_ = false;
  std::optional<std::string> txid_;
  bool quitAsked_ = false;
  std::optional<std::string> failedVersion_;
  std::string failedReason_;
  std::optional<std::string> offReason_;
  std::optional<std::string> startFailed_;
  std::optional<std::string> declined_;
  std::optional<std::string> requested_;
  bool askPending_ = false;
  bool userInitiated_ = false;
  std::optional<Time> requestedAt_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace fernwick::app::update
