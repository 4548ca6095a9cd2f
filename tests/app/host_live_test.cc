// The app's supervisor and update commands against the core built in this
// tree, each test in its own temporary configuration base and home. The run
// loop's clock is a FakeClock: restart delays are checked exactly by moving
// it, and everything else is driven by the core's own lines and exits.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "app/hostclient/host_cli.h"
#include "app/hostclient/host_process.h"
#include "lib/http/listener.h"
#include "tests/app/live_core.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::app::hostclient {
namespace {

using namespace std::chrono_literals;
using fernwick::testing::FreePort;
using fernwick::testing::HostFolders;
using Case = HostState::Case;

class LiveHost : public ::testing::Test {
 protected:
  LiveHost() {
    port = FreePort();
    folders.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}}})", port));
  }

  std::unique_ptr<HostProcess> Make() {
    auto h = std::make_unique<HostProcess>(loop, HostLaunch(FERNWICK_BIN, folders.Env()));
    h->onState = [this](const HostState& s) { states.push_back(s); };
    h->onReady = [this](const HostReady& r, std::shared_ptr<LoopbackHostClient> c) {
      readies.push_back(r);
      clients.push_back(std::move(c));
    };
    return h;
  }
  HostState Start(HostProcess& h) {
    std::optional<HostState> first;
    h.start([&](const HostState& s) { first = s; });
    EXPECT_TRUE(Until([&] { return first.has_value(); }));
    return first.value_or(HostState::stopped("no outcome"));
  }
  bool Until(const std::function<bool()>& pred, std::chrono::seconds limit = 30s) {
    return app::testing::Until(loop, pred, limit);
  }
  loop::Duration NextIn() {
    auto next = loop.NextDue();
    return next ? *next - loop.Now() : loop::Duration::max();
  }
  // A request to the core's private shell interface with the client's secret.
  fernwick::testing::RawAnswer Shell(const LoopbackHostClient& c, const std::string& method,
                                     const std::string& target, const std::string& body = "") {
    std::string req = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n"
                                  "Authorization: Bearer {}\r\n",
                                  method, target, c.port(), c.secret());
    if (method == "POST") req += fmt::format("Content-Length: {}\r\n", body.size());
    req += "\r\n" + body;
    return fernwick::testing::ParseAnswer(fernwick::testing::RawExchange(c.port(), req));
  }
  std::optional<HostCommandResult> Command(HostCLI& cli, const std::function<void(HostCLI&, HostCommandDone)>& op) {
    std::optional<HostCommandResult> got;
    op(cli, [&](HostCommandResult r) { got = std::move(r); });
    Until([&] { return got.has_value(); });
    return got;
  }

  HostFolders folders;
  int port = 0;
  base::FakeClock clock;
  loop::Loop loop{clock};
  std::vector<HostState> states;
  std::vector<HostReady> readies;
  std::vector<std::shared_ptr<LoopbackHostClient>> clients;
};

TEST_F(LiveHost, StartsTheCoreAndStopsItByEndOfInput) {
  auto host = Make();
  HostState first = Start(*host);
  ASSERT_EQ(first.kind, Case::running) << first.Describe() << "\n" << host->stderrTail();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], HostState::starting());
  EXPECT_EQ(states[1], first);
  ASSERT_EQ(readies.size(), 1u);
  EXPECT_EQ(readies[0].pid, host->pid());
  EXPECT_EQ(readies[0].port, port);
  EXPECT_EQ(readies[0].shell, fmt::format("http://127.0.0.1:{}", clients[0]->port()));
  EXPECT_EQ(Shell(*clients[0], "GET", "/shell/v1/snapshot").status, 200);

  // A second supervisor on the same folders.
  auto second = Make();
  HostState other = Start(*second);
  EXPECT_EQ(other.kind, Case::failed) << other.Describe();
  EXPECT_EQ(other.failure->code, "already-running");
  Until([&] { return !second->supervising(); });
  EXPECT_TRUE(host->isRunning());

  std::optional<bool> stopped;
  host->stop(10, [&](bool r) { stopped = r; });
  ASSERT_TRUE(Until([&] { return stopped.has_value(); }));
  EXPECT_TRUE(*stopped);
  EXPECT_EQ(host->exitStatus(), 0);
  EXPECT_EQ(host->state(), HostState::stopped("stopped"));
}

TEST_F(LiveHost, APortTakenByAnotherProgramFails) {
  auto held = http::ListenTCP("127.0.0.1", port);
  ASSERT_TRUE(held);
  auto host = Make();
  HostState first = Start(*host);
  ASSERT_EQ(first.kind, Case::failed) << first.Describe() << "\n" << host->stderrTail();
  EXPECT_EQ(first.failure->code, "port-taken");
  EXPECT_EQ(first.failure->port, port);
}

TEST_F(LiveHost, APortChangeRestartsAtOnceWithANewSecret) {
  auto host = Make();
  ASSERT_EQ(Start(*host).kind, Case::running) << host->stderrTail();
  const int moved = FreePort();
  auto answer = Shell(*clients[0], "POST", "/shell/v1/actions",
                      fmt::format(R"({{"id":"m1","type":"host.setPort","args":{{"port":{}}}}})", moved));
  ASSERT_EQ(answer.status, 200) << answer.body;
  // The clock never moves: the restart after status 75 has no delay.
  ASSERT_TRUE(Until([&] { return readies.size() == 2; })) << host->stderrTail();
  EXPECT_EQ(readies[1].port, moved);
  EXPECT_NE(readies[1].pid, readies[0].pid);
  EXPECT_NE(clients[1]->secret(), clients[0]->secret());
  std::vector<Case> kinds;
  for (const auto& s : states) kinds.push_back(s.kind);
  EXPECT_EQ(kinds, (std::vector<Case>{Case::starting, Case::running, Case::starting, Case::running}));
  EXPECT_EQ(Shell(*clients[1], "GET", "/shell/v1/snapshot").status, 200);
  std::optional<bool> stopped;
  host->stop(10, [&](bool r) { stopped = r; });
  ASSERT_TRUE(Until([&] { return stopped.has_value(); }));
}

TEST_F(LiveHost, AKilledCoreIsRestartedUntilTheFourthFastExit) {
  auto host = Make();
  ASSERT_EQ(Start(*host).kind, Case::running) << host->stderrTail();
  for (auto delay : {500ms, 1000ms, 2000ms}) {
    const size_t ready = readies.size();
    ASSERT_TRUE(host->pid());
    ::kill(*host->pid(), SIGKILL);
    ASSERT_TRUE(Until([&] { return host->state().kind == Case::starting; }));
    EXPECT_EQ(NextIn(), delay);
    loop.Advance(clock, delay - 1ms);
    EXPECT_FALSE(host->pid());
    loop.Advance(clock, 1ms);
    ASSERT_TRUE(Until([&] { return readies.size() == ready + 1; })) << host->stderrTail();
  }
  ::kill(*host->pid(), SIGKILL);
  ASSERT_TRUE(Until([&] { return !host->supervising(); }));
  EXPECT_EQ(host->state(), HostState::stopped("exited 4 times in a row"));
}

TEST_F(LiveHost, AQuitThroughTheShellIsNotRestarted) {
  auto host = Make();
  ASSERT_EQ(Start(*host).kind, Case::running) << host->stderrTail();
  auto answer = Shell(*clients[0], "POST", "/shell/v1/actions", R"({"id":"q1","type":"host.quit"})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  std::optional<bool> exited;
  host->waitUntilExited(20, [&](bool r) { exited = r; });
  ASSERT_TRUE(Until([&] { return exited.has_value(); }));
  EXPECT_TRUE(*exited);
  ASSERT_TRUE(Until([&] { return !host->supervising(); }));
  loop.Advance(clock, 30s);
  EXPECT_EQ(readies.size(), 1u);
  EXPECT_FALSE(host->pid());
}

// A quit that reaches the core while its start still holds requests is
// answered at once, and the core ends once its start is over. The start is
// held at a known step: the update hand-off it reads is a FIFO, whose
// opening for reading waits for a writer. The core opens it twice, while it
// binds its port (before READY) and while it restores the hand-off (after
// READY, before requests go through); the test lets the first go at once and
// the second only after the quit was answered.
TEST_F(LiveHost, AQuitDuringTheStartIsAnsweredAtOnce) {
  const std::string fifo = folders.config_dir + "/update-handoff.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Lets one opening of the FIFO go, once the core waits in it.
  auto letOneOpeningGo = [&] {
    return Until([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return false;  // no reader yet
      ::close(fd);
      return true;
    });
  };
  auto host = Make();
  std::optional<HostState> first;
  host->start([&](const HostState& s) { first = s; });
  ASSERT_TRUE(letOneOpeningGo()) << host->stderrTail();
  ASSERT_TRUE(Until([&] { return first.has_value(); }));
  ASSERT_EQ(first->kind, Case::running) << host->stderrTail();

  // The start now waits in the second opening until the test lets it go.
  auto answer = Shell(*clients[0], "POST", "/shell/v1/actions", R"({"id":"q1","type":"host.quit"})");
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_NE(answer.body.find(R"("ok":true)"), std::string::npos) << answer.body;
  EXPECT_TRUE(host->isRunning());

  ASSERT_TRUE(letOneOpeningGo()) << host->stderrTail();
  std::optional<bool> exited;
  host->waitUntilExited(20, [&](bool r) { exited = r; });
  ASSERT_TRUE(Until([&] { return exited.has_value(); }));
  EXPECT_TRUE(*exited);
  ASSERT_TRUE(Until([&] { return !host->supervising(); }));
  EXPECT_EQ(host->exitStatus(), 0) << host->stderrTail();
  EXPECT_EQ(readies.size(), 1u);
  EXPECT_NE(folders.ReadLog().find("Quitting at the desktop app's request"), std::string::npos);
}

TEST_F(LiveHost, UpdateCommandsReachTheSupervisedCore) {
  HostCLI cli(loop, FERNWICK_BIN, folders.Env());
  auto none = Command(cli, [](HostCLI& c, HostCommandDone d) { c.status(d); });
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, HostCommandResult(std::unexpected(HostCommandError::noAnswer("update-status", 2))));

  auto info = Command(cli, [](HostCLI& c, HostCommandDone d) { c.info(d); });
  ASSERT_TRUE(info && *info);
  const auto direct = fernwick::testing::RunFernwick(folders, {"update-info"});
  EXPECT_EQ(**info + "\n", direct.out);

  auto host = Make();
  ASSERT_EQ(Start(*host).kind, Case::running) << host->stderrTail();
  fernwick::testing::UntilTakingCommands(folders);
  auto status = Command(cli, [](HostCLI& c, HostCommandDone d) { c.status(d); });
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, HostCommandResult("ok"));
  auto confirm = Command(cli, [](HostCLI& c, HostCommandDone d) { c.confirm(d); });
  ASSERT_TRUE(confirm);
  EXPECT_EQ(*confirm, HostCommandResult("confirmed"));
  std::optional<bool> stopped;
  host->stop(10, [&](bool r) { stopped = r; });
  ASSERT_TRUE(Until([&] { return stopped.has_value(); }));
}

}  // namespace
}  // namespace fernwick::app::hostclient
