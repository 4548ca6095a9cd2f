// The host's shutdown is bounded: a site whose data-loss guard is stuck in a
// job, or a background task that does not end, cannot hold the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/system/config/config.h"
#include "core/history/loss_guard/job_queue.h"
#include "core/program/app_state/background.h"
#include "core/program/host/host.h"
#include "core/program/sites/sites.h"
#include "core/program/app_state/test_config.h"
#include "core/system/platform/single_instance.h"
#include "core/pages/server/server.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"
#include "core/system/log/logger.h"

namespace fernwick::host {

using flows::Route;
using hoststate::App;
using hoststate::Background;
using hoststate::LoadTestConfig;
using hoststate::Runtime;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Ended {
  int status = -1;  // -1: still running after the wait
  std::string err;
};

// Runs body in a child whose standard error goes to a file; waits up to a
// minute for it to end.
Ended InChild(const std::string& dir, const std::function<void()>& body) {
  std::string err = dir + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    body();
    _exit(3);
  }
  Ended e;
  for (int i = 0; i < 600; i++) {
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      e.status = st;
      break;
    }
    usleep(100'000);
  }
  if (e.status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  e.err = Slurp(err);
  return e;
}

TEST(Shutdown, AStuckGuardJobCannotHoldTheExit) {
  char tmpl[] = "/tmp/fernwick-shutdown-XXXXXX";
  std::string root = mkdtemp(tmpl);
  Ended e = InChild(root, [&] {
    std::string home = root + "/home";
    fs::create_directories(home + "/docs");
    std::ofstream(home + "/docs/page.html") << "<p>x</p>\n";
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    static Runtime rt;
    static App a;
    if (!LoadTestConfig(rt, root + "/cfg")) _exit(4);
    rt.home = home;
    rt.port = 4545;
    rt.guard = [](const std::string&) { return false; };
    rt.si = platform::NewSingleInstance(rt.config_dir);
    a.rt = &rt;
    auto r = Route(a, home + "/docs/page.html", server::session::ViaOpened);
    if (!r) _exit(5);
    // A guard job that never ends (the pipe is never written); the shutdown
    // starts once it runs, since a job not yet started is dropped.
    int p[2], started[2];
    if (pipe(p) != 0 || pipe(started) != 0) _exit(6);
    r->site->srv->GuardQueue().Do("page", [fd = p[0], tell = started[1]] {
      (void)!write(tell, "x", 1);
      char c;
      (void)!read(fd, &c, 1);
    });
    char c;
    if (read(started[0], &c, 1) != 1) _exit(6);
    ShutdownWatch watch(a, 1s);
    Shutdown(a);
    FinishHost(a, watch);
    _exit(7);  // the stuck job let the shutdown finish: not what is tested
  });
  fs::remove_all(root);
  ASSERT_NE(e.status, -1) << "the shutdown hung";
  ASSERT_TRUE(WIFEXITED(e.status)) << e.status;
  EXPECT_EQ(WEXITSTATUS(e.status), 0) << e.err;
  EXPECT_NE(e.err.find("Shutting down..."), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("Shutdown did not finish within 1s (still "), std::string::npos) << e.err;
}

TEST(BackgroundTasks, StopJoinsEndedTasksAndNamesStuckOnes) {
  Background tasks;
  std::atomic<int> stopped{0};
  ASSERT_TRUE(tasks.Go("waits for stop", [&](const base::Context& stop) {
    stop.WaitFor(std::chrono::hours(1));
    stopped++;
  }));
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_TRUE(tasks.Go("stuck", [fd = p[0]](const base::Context&) {
    char c;
    (void)!read(fd, &c, 1);
  }));
  auto left = tasks.Stop(std::chrono::steady_clock::now() + 200ms);
  EXPECT_EQ(left, std::vector<std::string>{"stuck"});
  EXPECT_EQ(stopped.load(), 1);
  EXPECT_FALSE(tasks.Go("late", [](const base::Context&) {}));  // stopping refuses new work
  ASSERT_EQ(write(p[1], "x", 1), 1);  // the stuck one ends; the destructor joins it
  EXPECT_TRUE(tasks.Stop(std::chrono::steady_clock::now() + 10s).empty());
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace fernwick::host
