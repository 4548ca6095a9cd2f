// The core built in this tree started for a live test as the app's entry
// starts it: one relay for the whole run, a supervisor whose ready callback
// attaches each new loopback client and whose state callback tells the relay
// when the core stops or fails. The run loop's clock is a FakeClock that
// moves only when a test advances it. A fixture derives from LiveCore next
// to ::testing::Test, prepares its folders, calls Start and Stops in its
// TearDown.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/hostclient/host_process.h"
#include "app/hostclient/relay_client.h"
#include "tests/host/host_process.h"

namespace fernwick::app::testing {

// Runs the loop until pred holds, for at most limit of the machine's time.
inline bool Until(loop::Loop& loop, const std::function<bool()>& pred,
                  std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!loop.RunUntil(pred, std::chrono::milliseconds(10)))
    if (std::chrono::steady_clock::now() >= until) return false;
  return true;
}

class LiveCore {
 public:
  // Writes the configuration, starts the core on the folders as they are
  // then and waits for its first state and the relay's first attach.
  ::testing::AssertionResult Start(const std::string& configJson) {
    folders.WriteConfig(configJson);
    host = std::make_unique<hostclient::HostProcess>(loop, hostclient::HostLaunch(FERNWICK_BIN, folders.Env()));
    host->onReady = [this](const hostclient::HostReady&, std::shared_ptr<hostclient::LoopbackHostClient> c) {
      if (onClient) onClient(c);
      relay->attach(c, [this] {
        ++attached;
        if (onAttached) onAttached();
      });
    };
    host->onState = [this](const hostclient::HostState& s) {
      if (s.kind != hostclient::HostState::Case::stopped && s.kind != hostclient::HostState::Case::failed) return;
      if (onGone) onGone();
      relay->hostGone();
    };
    std::optional<hostclient::HostState> first;
    host->start([&](const hostclient::HostState& s) { first = s; });
    if (!Until([&] { return first.has_value() && attached == 1; }))
      return ::testing::AssertionFailure() << "the core was not attached: "
                                           << (first ? first->Describe() : "no first state") << "\n"
                                           << host->stderrTail();
    if (first->kind != hostclient::HostState::Case::running)
      return ::testing::AssertionFailure() << first->Describe() << "\n" << host->stderrTail();
    return ::testing::AssertionSuccess();
  }

  // Stops a core still running within 10 seconds and lets the supervisor go
  // before the fixture's own members, which its callbacks may reach.
  void Stop() {
    if (host && host->isRunning()) {
      std::optional<bool> stopped;
      host->stop(10, [&](bool r) { stopped = r; });
      Until([&] { return stopped.has_value(); });
    }
    host.reset();
  }

  bool Until(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return app::testing::Until(loop, pred, limit);
  }
  // Runs op with a callback and waits for the value it is called with. The
  // callback keeps where it writes, as it may come after a wait that gave up.
  template <class T, class Op>
  std::optional<T> Await(Op op) {
    auto got = std::make_shared<std::optional<T>>();
    op([got](T v) { *got = std::move(v); });
    EXPECT_TRUE(Until([&] { return got->has_value(); }));
    return *got;
  }

  fernwick::testing::HostFolders folders;
  base::FakeClock clock;
  loop::Loop loop{clock};
  std::shared_ptr<hostclient::RelayHostClient> relay = hostclient::RelayHostClient::Make();
  std::unique_ptr<hostclient::HostProcess> host;
  int attached = 0;
  // A test's own parts of the entry: each new loopback client before the
  // relay takes it, each attach after it, and a stop or failure before the
  // relay hears of it.
  std::function<void(const std::shared_ptr<hostclient::LoopbackHostClient>&)> onClient;
  std::function<void()> onAttached;
  std::function<void()> onGone;
};

}  // namespace fernwick::app::testing
