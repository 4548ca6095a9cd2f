#include "app/update/update_coordinator.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "lib/base/clock.h"

namespace fernwick::app::update {
namespace {

using namespace std::chrono_literals;
using K = UpdateEvent::Kind;

struct FakeDriver : UpdateDriver {
  Events events;
  SkipReason skip;
  int starts = 0, installs = 0, checks = 0, holds = 0;
  bool automaticOn = true;
  void start(Events e, SkipReason s) override {
    ++starts;
    events = std::move(e);
    skip = std::move(s);
  }
  void installNow() override { ++installs; }
  void checkNow() override { ++checks; }
  bool automatic() const override { return automaticOn; }
  void setAutomatic(bool on) override { automaticOn = on; }
  void holdInstallAtThisQuit() override { ++holds; }
  void send(K k, std::string text = {}) { events(UpdateEvent{k, std::move(text)}); }
};

// The core's update commands: each call is recorded as its command line
// and answered from the script (in order), or held when the script is
// empty.
struct FakeCommands : hostclient::HostCommands {
  std::vector<std::string> calls;
  std::deque<hostclient::HostCommandResult> script;
  std::deque<hostclient::HostCommandDone> held;
  void reply(std::string line, hostclient::HostCommandDone done) {
    calls.push_back(std::move(line));
    if (script.empty()) return held.push_back(std::move(done));
    auto r = std::move(script.front());
    script.pop_front();
    done(std::move(r));
  }
  void info(hostclient::HostCommandDone d) override { reply("update-info", std::move(d)); }
  void status(hostclient::HostCommandDone d) override { reply("update-status", std::move(d)); }
  void confirm(hostclient::HostCommandDone d) override { reply("update-confirm", std::move(d)); }
  void prepare(const std::string& v, int32_t pid, bool quit, bool force, hostclient::HostCommandDone d) override {
    reply(fmt::format("update-prepare {} {} {}{}", v, pid, quit ? "quit" : "restart", force ? " force" : ""),
          std::move(d));
  }
  void abort(const std::string& txid, hostclient::HostCommandDone d) override {
    reply("update-abort " + txid, std::move(d));
  }
};

struct UpdateAlerts : UpdatePresenter {
  std::vector<std::string> seen;
  std::deque<QuitChoice> choices;
  std::deque<bool> runningWork;
  void askAboutUnsaved(const std::vector<std::string>& lines, std::function<void(QuitChoice)> done) override {
    std::string s = "unsaved";
    for (const auto& l : lines) s += " " + l;
    seen.push_back(s);
    auto c = choices.front();
    choices.pop_front();
    done(c);
  }
  void askAboutRunningWork(std::function<void(bool)> done) override {
    seen.push_back("running-work");
    auto b = runningWork.front();
    runningWork.pop_front();
    done(b);
  }
  void updateNotStarted() override { seen.push_back("not-started"); }
  void restartFailed() override { seen.push_back("restart-failed"); }
  void checkEnded(UpdateCheckResult r) override {
    seen.push_back(r == UpdateCheckResult::latest ? "latest" : "failed");
  }
};

struct UpdateRig {
  base::FakeClock clock;
  loop::Loop loop{clock};
  std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
  FakeCommands core;
  UpdateAlerts presenter;
  UpdateCoordinator updates{loop, driver, core, presenter, 4242, "2.0.3", 40};
  std::vector<std::string> log;
  int changes = 0;

  UpdateRig() {
    updates.logLine = [this](const std::string& l) { log.push_back(l); };
    updates.onChange = [this] { ++changes; };
  }
  // Starts with the core answering status.
  void start(std::string status = "ok") {
    core.script.push_back(status);
    updates.start(UpdateGate::Refusal::none);
  }
  void prepare(std::string v = "2.4.0") {
    start();
    driver->send(K::ready, v);
  }
  std::optional<QuitPlan> beforeQuit() {
    std::optional<QuitPlan> plan;
    updates.beforeQuit([&](QuitPlan p) { plan = p; });
    return plan;
  }
  void advance(std::chrono::steady_clock::duration d) {
    loop.RunDue();
    loop.Advance(clock, d);
    loop.RunDue();
  }
};

TEST(UpdateCoordinator, RefusedGateTurnsOffWithoutAskingTheCoreAndKeepsTheFailedCheck) {
  using R = UpdateGate::Refusal;
  const struct {
    R refusal;
    const char* gate;
    bool movable;
  } cases[] = {
      {R::noFeedOrKey, "off this copy of Fernwick cannot update itself (no feed or key)", false},
      {R::notStrictVersion, "off this copy of Fernwick cannot update itself (not X.Y.Z)", false},
      {R::translocated, "off this copy of Fernwick cannot update itself (translocated)", true},
      {R::readOnly, "off this copy of Fernwick cannot update itself (read-only install folder)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gate);
    UpdateRig rig;
    rig.updates.start(c.refusal);
    EXPECT_EQ(rig.updates.gate(), c.gate);
    EXPECT_EQ(rig.changes, 1);
    EXPECT_TRUE(rig.core.calls.empty());
    EXPECT_FALSE(rig.updates.started());
    EXPECT_EQ(rig.updates.isTranslocatedOrReadOnly(), c.movable);
    rig.updates.start(R::none);
    EXPECT_TRUE(rig.core.calls.empty());
    EXPECT_EQ(rig.driver->starts, 0);
  }
}

TEST(UpdateCoordinator, StatusAnswersDecideTheGateAndTheSkippedVersion) {
  {
    UpdateRig rig;
    rig.start("failed 2.4.0 it exited early");
    EXPECT_EQ(rig.updates.gate(), "on");
    EXPECT_EQ(rig.driver->starts, 1);
    EXPECT_EQ(rig.driver->skip("2.4.0"), "it exited early");
    EXPECT_EQ(rig.driver->skip("2.4.1"), std::nullopt);
    EXPECT_EQ(rig.updates.updateNow("2.4.0"), "refused it exited early");
    rig.updates.start(UpdateGate::Refusal::none);  // started once per run
    EXPECT_EQ(rig.core.calls.size(), 1u);
  }
  {
    UpdateRig rig;
    rig.start("failed 2.4.0");
    EXPECT_EQ(rig.driver->skip("2.4.0"), "an earlier update to 2.4.0 did not start");
  }
  {
    UpdateRig rig;
    rig.start("off  the install folder is read-only\t");
    EXPECT_EQ(rig.updates.gate(), "off the install folder is read-only");
    EXPECT_EQ(rig.driver->starts, 0);
    EXPECT_EQ(rig.updates.updateNow("2.4.0"), "refused self-update is off: the install folder is read-only");
  }
  {
    UpdateRig rig;  // a failed status changes nothing; the next start asks again
    rig.core.script.push_back(std::unexpected(hostclient::HostCommandError::timedOut("update-status")));
    rig.updates.start(UpdateGate::Refusal::none);
    EXPECT_EQ(rig.updates.gate(), "");
    rig.start();
    EXPECT_EQ(rig.updates.gate(), "on");
  }
  {
    base::FakeClock clock;
    loop::Loop loop{clock};
    FakeCommands core;
    UpdateAlerts presenter;
    UpdateCoordinator none{loop, nullptr, core, presenter, 1, "2.0.3"};
    none.start(UpdateGate::Refusal::none);
    EXPECT_EQ(none.gate(), "off the Fernwick updater is not running");
    EXPECT_TRUE(none.automatic());
    EXPECT_FALSE(none.isTranslocatedOrReadOnly());
  }
}

TEST(UpdateCoordinator, UpdateNowRulesInOrder) {
  UpdateRig early;
  EXPECT_EQ(early.updates.updateNow("1.2"), "refused \"1.2\" is not X.Y.Z");
  EXPECT_EQ(early.updates.updateNow("2.0.3"), "already 2.0.3");
  EXPECT_EQ(early.updates.updateNow("1.0.0"), "refused v1.0.0 is not newer than the running v2.0.3");
  EXPECT_EQ(early.updates.updateNow("2.0.03"), "refused v2.0.03 is not newer than the running v2.0.3");
  EXPECT_EQ(early.updates.updateNow("2.4.0"), "starting");

  UpdateRig failedStart;
  failedStart.start();
  failedStart.driver->send(K::startFailed, "no feed");
  EXPECT_EQ(failedStart.updates.updateFramework(), "failed no feed");
  EXPECT_EQ(failedStart.updates.updateNow("2.4.0"), "refused the Fernwick updater could not start: no feed");

  UpdateRig held;
  held.prepare("2.4.0");
  EXPECT_EQ(held.updates.updateNow("2.5.0"),
            "failed the Fernwick updater holds v2.4.0 prepared, which installs at the next quit");
  EXPECT_EQ(held.driver->installs, 0);
  EXPECT_EQ(held.updates.updateNow("2.4.0"), "accepted");
  EXPECT_EQ(held.driver->installs, 1);
  EXPECT_EQ(held.updates.updateNow("2.4.0"), "accepted");  // already restarting
  EXPECT_EQ(held.driver->installs, 1);

  UpdateRig nothing;
  nothing.start();
  EXPECT_EQ(nothing.updates.updateNow("2.4.0"), "accepted");
  EXPECT_EQ(nothing.driver->checks, 1);
}

TEST(UpdateCoordinator, ReadyOfTheRequestedVersionRestartsOnlyWithinAMinute) {
  for (auto [after, installs] : {std::pair{30s, 1}, std::pair{90s, 0}}) {
    UpdateRig rig;
    rig.start();
    ASSERT_EQ(rig.updates.updateNow("2.4.0"), "accepted");
    rig.advance(after);
    rig.driver->send(K::ready, "2.4.0");
    EXPECT_EQ(rig.updates.prepared(), "2.4.0");
    EXPECT_EQ(rig.driver->installs, installs) << after.count();
    EXPECT_EQ(rig.updates.relaunching(), installs == 1);
  }
}

TEST(UpdateCoordinator, BeforeQuitPreparesTheCoreForQuitOrRestart) {
  UpdateRig none;
  EXPECT_EQ(none.beforeQuit(), QuitPlan::proceed(false));
  EXPECT_TRUE(none.core.calls.empty());

  UpdateRig rig;
  rig.prepare();
  rig.core.script.push_back(std::string("refused unsaved [\"x.html\",\"y.html\"]"));
  rig.core.script.push_back(std::string("refused unsaved not json"));
  rig.core.script.push_back(std::string("prepared tx-1"));
  rig.presenter.choices = {QuitChoice::quitAnyway, QuitChoice::retry};
  EXPECT_EQ(rig.beforeQuit(), QuitPlan::proceed(true));
  EXPECT_EQ(rig.core.calls, (std::vector<std::string>{"update-status", "update-prepare 2.4.0 4242 quit",
                                                      "update-prepare 2.4.0 4242 quit force",
                                                      "update-prepare 2.4.0 4242 quit force"}));
  EXPECT_EQ(rig.presenter.seen, (std::vector<std::string>{
                                    "unsaved x.html y.html",
                                    "unsaved Pages edited live that Fernwick could not check"}));
  EXPECT_EQ(rig.updates.txid(), "tx-1");

  UpdateRig work;
  work.prepare();
  work.updates.restartToUpdate();
  work.core.script.push_back(std::string("refused running-work"));
  work.core.script.push_back(std::string("prepared -"));
  work.presenter.runningWork = {true};
  EXPECT_EQ(work.beforeQuit(), QuitPlan::proceed(true));
  EXPECT_EQ(work.core.calls.back(), "update-prepare 2.4.0 4242 restart force");
  EXPECT_EQ(work.updates.txid(), "-");
}

TEST(UpdateCoordinator, CancelledRestartIsDeclinedForUpdateNow) {
  for (std::string way : {"failed busy", "cancel"}) {
    UpdateRig rig;
    rig.prepare();
    rig.updates.restartToUpdate();
    if (way == "cancel") {
      rig.core.script.push_back(std::string("refused unsaved [\"x.html\"]"));
      rig.presenter.choices = {QuitChoice::cancel};
    } else {
      rig.core.script.push_back(way);
    }
    EXPECT_EQ(rig.beforeQuit(), QuitPlan::cancel()) << way;
    EXPECT_EQ(rig.presenter.seen.back(), way == "cancel" ? "unsaved x.html" : "restart-failed");
    EXPECT_FALSE(rig.updates.relaunching());
    EXPECT_EQ(rig.updates.updateNow("2.4.0"), "failed the restart to v2.4.0 was cancelled on screen");
  }
}

TEST(UpdateCoordinator, FailedPreparationForAQuitGoesOnUnforcedAndHoldsTheInstall) {
  UpdateRig rig;
  rig.prepare();
  rig.core.script.push_back(std::string("failed not-in-bundle"));
  EXPECT_EQ(rig.beforeQuit(), QuitPlan::proceed(false));
  EXPECT_EQ(rig.log, std::vector<std::string>{"Fernwick: update-prepare failed: failed not-in-bundle"});
  EXPECT_EQ(rig.driver->holds, 1);

  UpdateRig timedOut;
  timedOut.prepare();
  timedOut.core.script.push_back(
      std::unexpected(hostclient::HostCommandError::timedOut("update-prepare 2.4.0 4242 quit")));
  EXPECT_EQ(timedOut.beforeQuit(), QuitPlan::proceed(false));
  EXPECT_EQ(timedOut.log, std::vector<std::string>{"Fernwick: update-prepare failed: failed fernwick "
                                                   "update-prepare 2.4.0 4242 quit did not answer in time"});
}

TEST(UpdateCoordinator, KeptOpenQuitAbortsItsTransactionOnce) {
  UpdateRig rig;
  rig.prepare();
  rig.core.script.push_back(std::string("prepared tx-9"));
  rig.core.script.push_back(std::string("ok"));
  std::vector<bool> forces;
  std::optional<bool> ends;
  rig.updates.terminate(
      [&](bool force, std::function<void(bool)> done) {
        forces.push_back(force);
        done(false);
      },
      [&](bool e) { ends = e; });
  EXPECT_EQ(ends, false);
  EXPECT_EQ(forces, std::vector<bool>{true});
  EXPECT_EQ(rig.updates.txid(), std::nullopt);
  rig.driver->send(K::aborted, "later");
  rig.advance(0s);
  EXPECT_EQ(std::count(rig.core.calls.begin(), rig.core.calls.end(), "update-abort tx-9"), 1);

  UpdateRig ending;  // the app ends: nothing is aborted
  ending.prepare();
  ending.core.script.push_back(std::string("prepared tx-2"));
  ending.updates.terminate([](bool, std::function<void(bool)> done) { done(true); }, [&](bool e) { ends = e; });
  EXPECT_EQ(ends, true);
  EXPECT_EQ(ending.updates.txid(), "tx-2");
}

TEST(UpdateCoordinator, RestartThatDidNotBeginWarnsOnceUnlessAQuitBegan) {
  UpdateRig rig;
  rig.prepare();
  rig.updates.restartToUpdate();
  rig.advance(39s);
  EXPECT_TRUE(rig.presenter.seen.empty());
  rig.advance(1s);
  rig.advance(60s);
  EXPECT_EQ(rig.presenter.seen, std::vector<std::string>{"not-started"});
  EXPECT_FALSE(rig.updates.relaunching());

  UpdateRig quitting;
  quitting.prepare();
  quitting.updates.restartToUpdate();
  quitting.beforeQuit();  // held at the core
  quitting.advance(41s);
  EXPECT_TRUE(quitting.presenter.seen.empty());
}

TEST(UpdateCoordinator, ChecksThePersonAskedForAreReportedWhenTheyEnd) {
  UpdateRig rig;
  rig.start();
  rig.updates.checkNow();
  EXPECT_EQ(rig.driver->checks, 1);
  rig.driver->send(K::checking);
  EXPECT_TRUE(rig.updates.checking());
  rig.driver->send(K::upToDate);
  rig.driver->send(K::checking);  // a background check
  rig.driver->send(K::upToDate);
  EXPECT_EQ(rig.presenter.seen, std::vector<std::string>{"latest"});

  rig.driver->send(K::checking);  // background check running, then asked
  rig.updates.checkNow();
  rig.driver->send(K::checkSkipped, "already checking");
  rig.driver->send(K::aborted, "offline");
  EXPECT_EQ(rig.presenter.seen, (std::vector<std::string>{"latest", "failed"}));
  EXPECT_TRUE(rig.updates.failedAt().has_value());

  rig.driver->automaticOn = false;
  rig.driver->send(K::checking);
  rig.driver->send(K::found, "2.4.0");
  EXPECT_FALSE(rig.updates.checking());
  EXPECT_EQ(rig.updates.downloading(), std::nullopt);
  rig.driver->automaticOn = true;
  rig.driver->send(K::found, "2.4.0");
  EXPECT_EQ(rig.updates.downloading(), "2.4.0");
  rig.driver->send(K::checkEnded);
  EXPECT_EQ(rig.updates.downloading(), std::nullopt);

  rig.driver->send(K::ready, "2.4.0");  // with an update prepared, nothing is shown
  rig.updates.checkNow();
  rig.driver->send(K::checking);
  rig.driver->send(K::upToDate);
  EXPECT_EQ(rig.presenter.seen.size(), 2u);
}

}  // namespace
}  // namespace fernwick::app::update
