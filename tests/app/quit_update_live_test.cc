// The quit sequence and the update coordination against the core built in
// this tree, supervised by HostProcess: the quit action ends the core in
// order, and a preparation the core refuses (the test is no installed app)
// lets the quit go on unforced with the failure said on stderr.
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/hostclient/host_cli.h"
#include "app/hostclient/host_process.h"
#include "app/update/termination_coordinator.h"
#include "app/update/update_coordinator.h"
#include "tests/app/live_core.h"
#include "tests/host/host_process.h"

namespace fernwick::app::update {
namespace {

using namespace std::chrono_literals;
using hostclient::HostProcess;
using hostclient::HostState;

struct NoQuestions : UpdatePresenter {
  std::vector<std::string> asked;
  void askAboutUnsaved(const std::vector<std::string>& lines, std::function<void(QuitChoice)> done) override {
    for (const auto& l : lines) asked.push_back(l);
    done(QuitChoice::cancel);
  }
  void askAboutRunningWork(std::function<void(bool)> done) override {
    asked.push_back("running-work");
    done(false);
  }
  void updateNotStarted() override { asked.push_back("not-started"); }
  void restartFailed() override { asked.push_back("restart-failed"); }
  void checkEnded(UpdateCheckResult) override { asked.push_back("check-ended"); }
};

struct PreparedDriver : UpdateDriver {
  Events events;
  int holds = 0;
  void start(Events e, SkipReason) override { events = std::move(e); }
  void installNow() override {}
  void checkNow() override {}
  bool automatic() const override { return true; }
  void setAutomatic(bool) override {}
  void holdInstallAtThisQuit() override { ++holds; }
};

class LiveQuit : public ::testing::Test {
 protected:
  LiveQuit() {
    folders.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}}})", fernwick::testing::FreePort()));
    host = std::make_unique<HostProcess>(loop, hostclient::HostLaunch(FERNWICK_BIN, folders.Env()));
    host->onReady = [this](const hostclient::HostReady&, std::shared_ptr<hostclient::LoopbackHostClient> c) {
      client = std::move(c);
    };
    std::optional<HostState> first;
    host->start([&](const HostState& s) { first = s; });
    EXPECT_TRUE(Until([&] { return first.has_value() && client != nullptr; }));
    EXPECT_TRUE(host->isRunning()) << host->stderrTail();
  }
  bool Until(const std::function<bool()>& pred, std::chrono::seconds limit = 30s) {
    return app::testing::Until(loop, pred, limit);
  }

  fernwick::testing::HostFolders folders;
  base::FakeClock clock;
  loop::Loop loop{clock};
  std::unique_ptr<HostProcess> host;
  std::shared_ptr<hostclient::LoopbackHostClient> client;
  NoQuestions presenter;
};

TEST_F(LiveQuit, QuitActionEndsTheCoreWithoutAQuestion) {
  ASSERT_TRUE(client);
  TerminationCoordinator quit(loop, *client, *host, presenter);
  std::optional<bool> ends;
  quit.quit(false, [&](bool e) { ends = e; });
  ASSERT_TRUE(Until([&] { return ends.has_value(); }));
  EXPECT_TRUE(*ends);
  EXPECT_TRUE(presenter.asked.empty());
  // The loop's clock never moves here, so the exit bound never passes:
  // the core ended by itself after accepting the quit action, no stop.
  ASSERT_TRUE(Until([&] { return !host->supervising(); }));
  EXPECT_EQ(host->exitStatus(), 0) << host->stderrTail();
}

TEST_F(LiveQuit, RefusedPreparationQuitsUnforcedAndSaysSo) {
  ASSERT_TRUE(client);
  fernwick::testing::UntilTakingCommands(folders);
  hostclient::HostCLI cli(loop, FERNWICK_BIN, folders.Env());
  auto driver = std::make_shared<PreparedDriver>();
  UpdateCoordinator updates(loop, driver, cli, presenter, ::getpid(), "2.0.3");
  std::vector<std::string> log;
  updates.logLine = [&](const std::string& l) { log.push_back(l); };
  bool decided = false;
  updates.start(UpdateGate::Refusal::none, [&] { decided = true; });
  ASSERT_TRUE(Until([&] { return decided; }));
  ASSERT_EQ(updates.gate(), "on");
  driver->events(UpdateEvent{UpdateEvent::Kind::ready, "2.4.0"});

  TerminationCoordinator quit(loop, *client, *host, presenter);
  std::vector<bool> forces;
  std::optional<bool> ends;
  updates.terminate(
      [&](bool force, std::function<void(bool)> done) {
        forces.push_back(force);
        quit.quit(force, std::move(done));
      },
      [&](bool e) { ends = e; });
  ASSERT_TRUE(Until([&] { return ends.has_value(); }));
  EXPECT_TRUE(*ends);
  EXPECT_EQ(forces, std::vector<bool>{false});
  EXPECT_EQ(log, std::vector<std::string>{"Fernwick: update-prepare failed: failed not-in-bundle"});
  EXPECT_EQ(driver->holds, 1);
  EXPECT_TRUE(presenter.asked.empty());
  ASSERT_TRUE(Until([&] { return !host->supervising(); }));
  EXPECT_EQ(host->exitStatus(), 0) << host->stderrTail();
}

}  // namespace
}  // namespace fernwick::app::update
