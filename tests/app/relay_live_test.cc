// The relay client over the core built in this tree, the test playing the
// app's entry: one relay for the whole run; a supervisor whose ready
// callback attaches each new loopback client and whose state callback
// tells the relay when the core stops or fails. The run loop's clock is a
// FakeClock and never moves: everything here is driven by the core's own
// answers, lines and exits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/hostwire/host_action.h"
#include "tests/app/live_core.h"
#include "tests/host/raw_http.h"

namespace fernwick::app::hostclient {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernwick::app::testing::LiveCore;
using fernwick::testing::FreePort;

class LiveRelay : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    fernwick::testing::RecordOpens(folders);
    plan = folders.home + "/notes/plan.html";
    fs::create_directories(folders.home + "/notes");
    std::ofstream(plan) << "<html><body>plan</body></html>";
    for (const char* sub : {"/x/a", "/x/b"}) fs::create_directories(folders.home + sub);
    port = FreePort();

    relay->onRestart = [this] { ++restarts; };
    relay->onRestartRequested = [this] { ++restartRequests; };
    relay->onOpenURL = [this](const std::string& u) { urls.push_back(u); };
    sub = relay->subscribe([this](const model::HostSnapshot& s) { heard.push_back(s); });
    onClient = [this](const std::shared_ptr<LoopbackHostClient>& c) {
      c->onEnded = [this](const std::string& reason) { ends.push_back(reason); };
      clients.push_back(c);
    };
    ASSERT_TRUE(Start(fmt::format(
        R"({{"startOnLogin":false,"port":{},"workspaceFolders":[{{"id":"00000000000000a1","path":"{}"}},)"
        R"({{"id":"00000000000000a2","path":"{}"}}]}})",
        port, folders.home + "/x/a", folders.home + "/x/b")));
  }
  void TearDown() override { Stop(); }

  std::optional<HostOutcome> Perform(const HostAction& a) {
    return Await<HostOutcome>([&](auto done) { relay->perform(a, done); });
  }
  static const model::RecentDocument* Named(const model::HostSnapshot& s, const std::string& name) {
    for (const auto& d : s.documents)
      if (d.name == name) return &d;
    return nullptr;
  }

  std::string plan;
  int port = 0;
  std::shared_ptr<HostSubscription> sub;
  std::vector<std::shared_ptr<LoopbackHostClient>> clients;
  std::vector<model::HostSnapshot> heard;
  std::vector<std::string> urls, ends;
  int restarts = 0, restartRequests = 0;
};

TEST_F(LiveRelay, FollowsTheCoreThroughARestartAndItsStop) {
  auto loaded = Await<LoadResult>([&](auto done) { relay->load(done); });
  ASSERT_TRUE(loaded && loaded->has_value());
  const model::HostSnapshot first = **loaded;
  EXPECT_FALSE(first.epoch.empty());
  EXPECT_FALSE(first.hostStopped);

  // An action is done with the document listed, and listeners heard it first.
  auto opened = Perform({HostAction::openFile{plan}});
  ASSERT_TRUE(opened && std::holds_alternative<HostOutcome::done>(opened->value));
  EXPECT_NE(Named(std::get<HostOutcome::done>(opened->value).snapshot, "plan.html"), nullptr);
  ASSERT_FALSE(heard.empty());
  EXPECT_NE(Named(heard.back(), "plan.html"), nullptr);

  auto refused = Perform({HostAction::openDocument{"zzz"}});
  ASSERT_TRUE(refused && std::holds_alternative<HostOutcome::refused>(refused->value));
  const HostRefusal& r = std::get<HostOutcome::refused>(refused->value).refusal;
  EXPECT_EQ(r.code, "no-such-document");
  EXPECT_EQ(r.subjectID, "zzz");

  auto checked = Await<CheckResult>(
      [&](auto done) { relay->check({HostAction::trustFolder{"x", folders.home + "/x", {}}}, done); });
  ASSERT_TRUE(checked && std::holds_alternative<HostCheckAnswer>(*checked));
  bool contains = false;
  for (const auto& w : std::get<HostCheckAnswer>(*checked).warnings) {
    if (w.code != "contains-trusted") continue;
    contains = true;
    EXPECT_EQ(w.names, (std::vector<std::string>{"a", "b"}));
  }
  EXPECT_TRUE(contains);

  // A second start of the program hands its file to the running core.
  const size_t urlsBefore = urls.size();
  auto second = fernwick::testing::RunFernwick(folders, {plan});
  EXPECT_EQ(second.code, 0) << second.err;
  ASSERT_TRUE(Until([&] { return urls.size() > urlsBefore; }));
  EXPECT_NE(urls.back().find("localhost"), std::string::npos) << urls.back();

  // The core keeps no sync history.
  auto page = Await<std::optional<model::HistoryPage>>(
      [&](auto done) { relay->folderHistory("00000000000000a1", std::nullopt, done); });
  ASSERT_TRUE(page);
  EXPECT_FALSE(*page);

  // restartHost stays in the app.
  const auto pid = host->pid();
  auto restartAsked = Perform({HostAction::restartHost{}});
  ASSERT_TRUE(restartAsked && std::holds_alternative<HostOutcome::done>(restartAsked->value));
  EXPECT_EQ(restartRequests, 1);
  EXPECT_EQ(host->pid(), pid);
  EXPECT_EQ(clients.size(), 1u);

  // A new port restarts the core: one announcement, and the new epoch's
  // snapshot reaches listeners although its revision is lower.
  const model::HostSnapshot before = relay->last();
  auto moved = Perform({HostAction::setPort{FreePort(), true}});
  ASSERT_TRUE(moved);
  ASSERT_TRUE(Until([&] { return attached == 2 && relay->last().epoch != before.epoch; }))
      << host->stderrTail();
  EXPECT_EQ(restarts, 1);
  EXPECT_LT(relay->last().rev, before.rev);
  EXPECT_EQ(heard.back().epoch, relay->last().epoch);
  EXPECT_NE(clients[1]->port(), clients[0]->port());

  // Stopping: the core says goodbye, the stream stays closed, and the relay
  // answers for the core. The goodbye goes to the streams the core holds:
  // the new core's stream is waited for first (on a loaded machine it may
  // still be connecting).
  ASSERT_TRUE(Until([&] { return clients[1]->streamDelivering(); }));
  const size_t eventsBefore = ends.size();
  std::optional<bool> stopped;
  host->stop(10, [&](bool ok) { stopped = ok; });
  ASSERT_TRUE(Until([&] { return stopped.has_value(); }));
  EXPECT_TRUE(*stopped);
  ASSERT_TRUE(Until([&] { return ends.size() == eventsBefore + 1; }));
  EXPECT_EQ(ends.back(), "quit");
  EXPECT_TRUE(clients[1]->streamStopped());
  EXPECT_FALSE(clients[1]->streamOpen());
  EXPECT_EQ(restarts, 2);
  auto unreachable = Perform({HostAction::openDocument{"zzz"}});
  ASSERT_TRUE(unreachable);
  EXPECT_EQ(*unreachable, (HostOutcome{HostOutcome::refused{RelayUnreachable()}}));
  auto last = Await<LoadResult>([&](auto done) { relay->load(done); });
  ASSERT_TRUE(last && last->has_value());
  EXPECT_TRUE((*last)->hostStopped);
  EXPECT_EQ((*last)->epoch, relay->last().epoch);
  EXPECT_TRUE(heard.back().hostStopped);
}

// A client holding another run's secret: the core refuses its event
// stream, which is reported once and never opened again, while the
// client of this run streams on.
TEST_F(LiveRelay, AStreamTheCoreRefusesEndsWithOneRefusal) {
  ASSERT_EQ(clients.size(), 1u);
  auto stale = LoopbackHostClient::Make(loop, clients[0]->port(), std::string(64, 'f'),
                                        NetworkConfiguration::makeEphemeral());
  stale->log = [](std::string_view) {};
  std::vector<int> refused;
  stale->onStreamRefused = [&](int status) { refused.push_back(status); };
  std::vector<int64_t> staleHeard;
  auto staleSub = stale->subscribe([&](const model::HostSnapshot& s) { staleHeard.push_back(s.rev); });
  ASSERT_TRUE(Until([&] { return !refused.empty(); }));
  Until([&] { return loop.Pending() == 0; }, 1s);
  EXPECT_EQ(refused, std::vector<int>{401});
  EXPECT_TRUE(staleHeard.empty());
  EXPECT_TRUE(stale->streamStopped());
  EXPECT_FALSE(stale->streamOpen());
  EXPECT_TRUE(clients[0]->streamOpen());
  staleSub->cancel();
}

}  // namespace
}  // namespace fernwick::app::hostclient
