// The standalone restart for a new port: the detached copy's arguments, and
// a copy that cannot start leaving the core serving on its old port.
#include "core/program/front/port_change.h"
#include "core/program/front/write_drain.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/program/app_state/test_config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/system/detached/detached.h"
#include "core/history/versions/store.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"

namespace fernwick::host {

using hoststate::App;
using hoststate::LoadTestConfig;
using hoststate::Runtime;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PortRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-port-XXXXXX";
    root_ = mkdtemp(tmpl);
    ASSERT_TRUE(LoadTestConfig(rt_, root_ + "/cfg"));
    rt_.cfg->SetPort(4545);
    rt_.port = 4545;
    rt_.home = root_;
    // Logged to a file: the process's standard-error writer is left to
    // tests that fork.
    auto logger = logging::Logger::New(root_ + "/fernwick.log");
    ASSERT_TRUE(logger);
    rt_.logger = std::move(*logger);
    rt_.core = std::make_shared<corestate::CoreState>(corestate::CoreState::Options{.version = "2.3.0", .os = "linux"});
    rt_.notify = [this](const std::string& title, const std::string& body) {
      notices_.push_back(title + ": " + body);
      return base::Ok();
    };
    rt_.end_main_loop = [this] { ended_.set_value(); };
    a_.rt = &rt_;
  }
  void TearDown() override {
    a_.tasks.Stop(std::chrono::steady_clock::now() + 10s);
    unsetenv("FERNWICK_CONFIG_BASE");
    fs::remove_all(root_);
  }
  static int FreePort() {
    auto l = http::ListenTCP("127.0.0.1", 0);
    return l ? http::ListenerPort(**l) : 0;
  }
  std::string root_;
  Runtime rt_;
  App a_;
  std::vector<std::string> notices_;
  std::promise<void> ended_;
};

TEST_F(PortRestart, AStandaloneCoreStartsADetachedCopyThatWaitsForIt) {
  struct Started {
    std::string program;
    std::vector<std::string> args;
  };
  for (bool tray_less : {true, false}) {
    std::promise<Started> started;
    ended_ = {};
    a_.no_tray = tray_less;
    a_.updating = false;
    rt_.start_detached = [&](const std::string& program, const std::vector<std::string>& args) {
      started.set_value({program, args});
      return base::Ok();
    };
    int port = FreePort();
    EXPECT_FALSE(SetPort(a_, base::Background(), port, false));
    auto s = started.get_future().get();
    ASSERT_EQ(ended_.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(s.program, *update::InstallPath());
    EXPECT_EQ(s.args, (std::vector<std::string>{"--after-pid=" + std::to_string(getpid()),
                                                tray_less ? "--no-tray" : "--open-dashboard=/settings/advanced"}));
    EXPECT_EQ(a_.exit_code.load(), 0);
    EXPECT_EQ(rt_.cfg->Port(), port);
    std::lock_guard lk(rt_.writes_mu);
    EXPECT_TRUE(rt_.writes_closed);  // stays closed until the process ends
    rt_.writes_closed = rt_.writes_closed_for_port = false;
  }
  // Two moves: the two ports before the last are the former ones.
  ASSERT_TRUE(rt_.cfg->FormerPortList());
  EXPECT_EQ(rt_.cfg->FormerPortList()->size(), 2u);
}

TEST_F(PortRestart, ACopyThatCannotStartLeavesTheCoreServing) {
  a_.no_tray = true;
  std::promise<void> tried;
  rt_.start_detached = [&](const std::string&, const std::vector<std::string>&) -> base::Status {
    tried.set_value();
    return base::Fail("update: could not start: no such file");
  };
  int port = FreePort();
  EXPECT_FALSE(SetPort(a_, base::Background(), port, false));
  tried.get_future().wait();
  a_.tasks.Stop(std::chrono::steady_clock::now() + 10s);  // the restart task has returned
  EXPECT_EQ(ended_.get_future().wait_for(0s), std::future_status::timeout);
  EXPECT_FALSE(a_.updating.load());
  {
    std::lock_guard lk(rt_.writes_mu);
    EXPECT_FALSE(rt_.writes_closed);
    EXPECT_FALSE(rt_.writes_closed_for_port);
  }
  EXPECT_EQ(rt_.cfg->Port(), port);  // used from the next start
  EXPECT_EQ(notices_, std::vector<std::string>{"Fernwick: Fernwick saved the new port, though it could not restart on "
                                               "its own. Quit and reopen Fernwick to use the new port."});
}

TEST_F(PortRestart, AClaimedRestartRefusesASecondMove) {
  a_.updating = true;
  auto r = SetPort(a_, base::Background(), FreePort(), false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, "still-running");
  EXPECT_EQ(rt_.cfg->Port(), 4545);
  auto retired = SetPort(a_, base::Background(), 25990, false);
  ASSERT_TRUE(retired);
  EXPECT_EQ(retired->code, "port-invalid");
  EXPECT_EQ(retired->field, "port");
}

// A move that cannot begin its restart (every background task taken, or
// settings saves held while an update is judged) is refused with a retryable
// answer before anything is closed or saved; once the cause is gone the
// same move goes ahead.
TEST_F(PortRestart, AMoveThatCannotRestartIsRefusedAndLeavesWritesOpen) {
  a_.no_tray = true;
  std::promise<void> restarted;
  rt_.restart_host = [&] { restarted.set_value(); };
  auto expect_untouched = [&](const char* what) {
    EXPECT_FALSE(a_.updating.load()) << what;
    EXPECT_EQ(rt_.cfg->Port(), 4545) << what;
    std::lock_guard lk(rt_.writes_mu);
    EXPECT_FALSE(rt_.writes_closed) << what;
    EXPECT_FALSE(rt_.writes_closed_for_port) << what;
  };
  int port = FreePort();

  a_.update_hold = true;
  auto held = SetPort(a_, base::Background(), port, false);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->code, "still-running");
  expect_untouched("held saves");
  a_.update_hold = false;

  base::Context release = base::WithCancel(base::Background());
  for (size_t i = 0; i < hoststate::Background::kMaxTasks; ++i) {
    ASSERT_TRUE(a_.tasks.Go("slow open", [release](const base::Context&) { release.Wait(); }));
  }
  auto full = SetPort(a_, base::Background(), port, false);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->code, "still-running");
  expect_untouched("full task set");

  release.Cancel();
  // The ended tasks are reaped by the next start; the move may race their ends.
  std::optional<shellapi::Refusal> moved;
  for (int i = 0; i < 500; ++i) {
    moved = SetPort(a_, base::Background(), port, false);
    if (!moved) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(moved) << moved->code;
  EXPECT_EQ(restarted.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(rt_.cfg->Port(), port);
}

// A refusal after the restart's task began (unsaved edits found on the
// second look, writes that would not drain) ends that task without a
// restart.
TEST_F(PortRestart, ARefusedMoveEndsItsWaitingRestart) {
  int restarts = 0;
  rt_.restart_host = [&] { ++restarts; };
  rt_.writes_in_flight = 1;  // a write that never ends
  auto r = SetPort(a_, base::Background(), FreePort(), true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, "still-running");
  rt_.writes_in_flight = 0;
  EXPECT_TRUE(a_.tasks.Stop(std::chrono::steady_clock::now() + 10s).empty());
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(rt_.cfg->Port(), 4545);
}

TEST_F(PortRestart, WritesInFlightAreWaitedForNeverCut) {
  // A write that ends in time lets the drain finish with writes closed.
  rt_.writes_in_flight = 1;
  std::thread ends([this] {
    std::this_thread::sleep_for(100ms);
    rt_.writes_in_flight--;
  });
  EXPECT_TRUE(WaitQuietTo(a_, 0, 50ms, 5s));
  EXPECT_TRUE(DrainWritesTo(a_, 0, 5s));
  ends.join();
  {
    std::lock_guard lk(rt_.writes_mu);
    EXPECT_TRUE(rt_.writes_closed);
    rt_.writes_closed = false;
  }
  // One that does not end makes both waits give up; the drain reopens writes.
  rt_.writes_in_flight = 1;
  rt_.writes_closed_for_port = true;
  EXPECT_FALSE(WaitQuietTo(a_, 0, 50ms, 200ms));
  EXPECT_FALSE(DrainWritesTo(a_, 0, 200ms));
  std::lock_guard lk(rt_.writes_mu);
  EXPECT_FALSE(rt_.writes_closed);
  EXPECT_FALSE(rt_.writes_closed_for_port);
  // Its own write is allowed for: an action that came as a write.
  EXPECT_TRUE(WaitQuietTo(a_, 1, 50ms, 1s));
  rt_.writes_in_flight = 0;
}

}  // namespace
}  // namespace fernwick::host
