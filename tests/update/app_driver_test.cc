// The desktop app's update driver over a keyed core under --shell-stdin,
// supervised as the app supervises it: the coordinator's check asks the
// core ("update.check"), the snapshots' update record tells it the check
// found nothing, then 2.4.0 ready, and the restart it asks for
// ("update.start") hands the install over to 2.4.0.
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "app/hostclient/host_cli.h"
#include "app/hostclient/host_process.h"
#include "app/update/core_feed_driver.h"
#include "app/update/update_coordinator.h"
#include "tests/update/update_fixture.h"

namespace fernwick::testing {
namespace {

using namespace std::chrono_literals;
using app::update::UpdateCheckResult;

struct Alerts : app::update::UpdatePresenter {
  std::vector<std::string> shown;
  void askAboutUnsaved(const std::vector<std::string>&, std::function<void(app::update::QuitChoice)> done) override {
    shown.push_back("unsaved");
    done(app::update::QuitChoice::cancel);
  }
  void askAboutRunningWork(std::function<void(bool)> done) override {
    shown.push_back("running-work");
    done(false);
  }
  void updateNotStarted() override { shown.push_back("not-started"); }
  void restartFailed() override { shown.push_back("restart-failed"); }
  void checkEnded(UpdateCheckResult r) override {
    shown.push_back(r == UpdateCheckResult::latest ? "latest" : "failed");
  }
};

TEST_F(UpdateTest, AppsDriverFollowsTheCoresChecksAndRestartsIntoWhatItFound) {
  Install(FW_V230);
  f.WriteConfig(fmt::format("{{\"startOnLogin\": false, \"port\": {}}}", FreePort()));
  auto [size, sha] = Publish(FW_V240, "fernwick.gz");
  auto feed = [&, size = size, sha = sha](const std::string& version) {
    WriteAll(feed_dir + "/f.json", SignedFeed(ReleaseRecord(version, server->URL("fernwick.gz"), sha, size),
                                              {{"fernwick-2026-10", std::string(FW_KEYS) + "/feed.pem"}}));
  };
  feed("2.3.0");
  f.extra_env["FERNWICK_UPDATE_FEED"] = server->URL("f.json");

  base::FakeClock clock;
  app::loop::Loop loop{clock};
  auto until = [&](const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!loop.RunUntil(pred, 10ms)) {
      if (std::chrono::steady_clock::now() >= end) return false;
    }
    return true;
  };
  app::hostclient::HostProcess host(loop, app::hostclient::HostLaunch(install, f.Env()));
  std::shared_ptr<app::hostclient::LoopbackHostClient> client;
  host.onReady = [&](const app::hostclient::HostReady&, std::shared_ptr<app::hostclient::LoopbackHostClient> c) {
    client = std::move(c);
  };
  host.start([](const app::hostclient::HostState&) {});
  ASSERT_TRUE(until([&] { return client != nullptr; })) << host.stderrTail();
  UntilTakingCommands(f);

  app::hostclient::HostCLI cli(loop, install, f.Env());
  Alerts alerts;
  auto driver = app::update::MakeUpdateDriver(*client);
  ASSERT_TRUE(driver);
  app::update::UpdateCoordinator coordinator(loop, driver, cli, alerts, ::getpid(), "2.3.0");
  bool decided = false;
  coordinator.start(app::update::UpdateGate::Refusal::none, [&] { decided = true; });
  ASSERT_TRUE(until([&] { return decided; }));
  ASSERT_EQ(coordinator.gate(), "on") << f.ReadLog();
  ASSERT_EQ(coordinator.updateFramework(), "started");

  // Nothing newer: the check the person asked for ends "latest", once.
  coordinator.checkNow();
  ASSERT_TRUE(until([&] { return !alerts.shown.empty(); })) << f.ReadLog();
  EXPECT_EQ(alerts.shown, std::vector<std::string>{"latest"});
  EXPECT_FALSE(coordinator.checking());
  EXPECT_TRUE(coordinator.checkedAt().has_value());

  feed("2.4.0");
  coordinator.checkNow();
  ASSERT_TRUE(until([&] { return coordinator.prepared().has_value(); })) << f.ReadLog();
  EXPECT_EQ(coordinator.prepared(), "2.4.0");
  EXPECT_EQ(alerts.shown, std::vector<std::string>{"latest"});  // a prepared update is no alert

  coordinator.restartToUpdate();
  ASSERT_TRUE(until([&] {
    return ReadAll(updates + "/supervisor.log").find("2.4.0 is serving") != std::string::npos;
  })) << ReadAll(updates + "/supervisor.log") << f.ReadLog();
  EXPECT_EQ(ReadAll(install), ReadAll(FW_V240));
  EXPECT_EQ(alerts.shown, std::vector<std::string>{"latest"});
  EndStrays();
}

}  // namespace
}  // namespace fernwick::testing
