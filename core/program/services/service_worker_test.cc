// A service's worker child as the core holds it: its lines, its stop line,
// the kill after 2 seconds, and the sweep of what still holds its marker
// pipe once it ended. The child is a shell script standing in for
// --app-worker.
#include "core/program/services/service_worker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "core/system/stray_sweep/procsweep.h"
#include "lib/base/file_util.h"
#include "lib/base/thread_set.h"

namespace fernwick::svchost {
namespace {

namespace fs = std::filesystem;

class ServiceWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-svcworker-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    tasks_.Close();
    fs::remove_all(dir_);
  }
  // A worker whose program is the script body (sh); its lines are kept.
  std::shared_ptr<ServiceAppWorker> Start(const std::string& body) {
    const std::string program = dir_ + "/worker.sh";
    std::ofstream(program) << "#!/bin/sh\n" << body;
    ::chmod(program.c_str(), 0755);
    auto w = ServiceAppWorker::Start(
        [this](std::string_view line) {
          std::lock_guard lk(mu_);
          lines_.emplace_back(line);
          cv_.notify_all();
        },
        [this] {
          std::lock_guard lk(mu_);
          exited_ = true;
          cv_.notify_all();
        },
        [this](std::function<void()> task) { return tasks_.Go(std::move(task)); }, program);
    EXPECT_TRUE(w) << w.error().message();
    return w ? *w : nullptr;
  }
  std::string Line(size_t i) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::seconds(20), [&] { return lines_.size() > i; });
    return lines_.size() > i ? lines_[i] : "";
  }
  bool Exited() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(20), [&] { return exited_; });
  }

  std::string dir_;
  base::ThreadSet tasks_{8};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool exited_ = false;
};

TEST_F(ServiceWorkerTest, LinesGoOutTrimmedAndTheStopLineComesFirst) {
  auto w = Start("printf 'one \\r\\ntwo\\n'\nread first\nprintf '%s\\n' \"$first\" > \"$(dirname \"$0\")/stop\"\n");
  ASSERT_TRUE(w);
  EXPECT_EQ(Line(0), "one");
  EXPECT_EQ(Line(1), "two");
  w->Close("stopped");
  EXPECT_TRUE(Exited());
  EXPECT_EQ(base::ReadFile(dir_ + "/stop").value_or(""), R"({"id":"stop","op":"stop-all","kill":{"end":"stopped"}})"
                                                          "\n");
  EXPECT_FALSE(w->Send("late"));
}

TEST_F(ServiceWorkerTest, AWorkerThatDoesNotEndIsKilledAfterTwoSeconds) {
  auto w = Start("trap '' TERM HUP INT\necho up\nwhile :; do sleep 1; done\n");
  ASSERT_TRUE(w);
  EXPECT_EQ(Line(0), "up");
  const auto t0 = std::chrono::steady_clock::now();
  w->Close("stopped");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(Exited());
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_FALSE(procsweep::Alive(w->pid()));
}

TEST_F(ServiceWorkerTest, WhatStillHoldsTheMarkerDiesWithTheWorker) {
  // A child that left the worker's session and group, holding descriptor 3.
  auto w = Start("setsid sleep 300 </dev/null >/dev/null 2>&1 &\necho $!\nexec cat >/dev/null\n");
  ASSERT_TRUE(w);
  const pid_t stray = std::stoi(Line(0));
  ASSERT_TRUE(procsweep::Alive(stray));
  w->Close("stopped");
  EXPECT_TRUE(Exited());
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !procsweep::Alive(stray) || base::ReadFile("/proc/" + std::to_string(stray) + "/stat")
                                           .value_or("")
                                           .find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "the stray " << stray << " outlived its worker";
  if (!gone) ::kill(stray, SIGKILL);
}

}  // namespace
}  // namespace fernwick::svchost
