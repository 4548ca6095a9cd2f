// The move facts of a test's own core over a Corvanta Local user-data
// folder of its own, and asking a Corvanta Local that owns none of its
// ports to quit.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/history/versions/store.h"
#include "core/program/app_state/test_config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "lib/http/server.h"
#include "core/program/move_in/move_facts.h"
#include "core/program/move_in/quit_local.h"
#include "core/program/sync/state.h"
#include "core/sync/localimport/receipt.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::hostmove {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTwoRoots = R"({"settingsVersion": 2, "actor": null,
  "roots": [{"id": "r1", "path": "/nowhere/Notes", "port": 4001}, {"id": "r2", "path": "/nowhere/Plans", "port": 4002}],
  "syncSessions": [{"id": "s1", "rootId": "r1", "accountId": 7, "kind": "personal"}]})";

class MoveCore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-move-XXXXXX";
    root_ = mkdtemp(tmpl);
    ud_ = root_ + "/local";
    fs::create_directories(ud_);
    setenv("FERNWICK_LOCAL_USERDATA", ud_.c_str(), 1);
    setenv("FERNWICK_SECRET_STORE", "file", 1);
    ASSERT_TRUE(hoststate::LoadTestRuntime(rt_, root_));
    a_.rt = &rt_;
  }
  void TearDown() override {
    unsetenv("FERNWICK_LOCAL_USERDATA");
    unsetenv("FERNWICK_SECRET_STORE");
    unsetenv("FERNWICK_CONFIG_BASE");
    unsetenv("FERNWICK_APP_DATA_DIR");
    fs::remove_all(root_);
  }
  void Write(const std::string& path, std::string_view text) { std::ofstream(path) << text; }
  std::string Log() {
    std::ifstream in(root_ + "/fernwick.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root_, ud_;
  hoststate::Runtime rt_;
  hoststate::App a_;
};

TEST_F(MoveCore, FactsOfferWhatIsLeftWithWhyItWasLeft) {
  EXPECT_EQ(MoveFacts(a_), std::nullopt);  // nothing set up
  Write(ud_ + "/settings.json", R"({"settingsVersion": 1, "roots": [{"id": "r1", "path": "/x", "port": 1}]})");
  EXPECT_EQ(MoveFacts(a_), std::nullopt);

  Write(ud_ + "/settings.json", kTwoRoots);
  auto m = MoveFacts(a_);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->state, "offered");
  EXPECT_FALSE(m->local_running);
  EXPECT_TRUE(m->needs_key);
  ASSERT_EQ(m->folders.size(), 2u);
  EXPECT_EQ(m->folders[0].id, "r1");
  EXPECT_EQ(m->folders[0].name, "Notes");
  EXPECT_EQ(m->folders[0].port, 4001);
  EXPECT_TRUE(m->folders[0].synced);
  EXPECT_FALSE(m->folders[1].synced);

  // A connected account with a working key needs no key; a refused one does.
  {
    hostsync::State& s = hostsync::Of(a_);
    std::lock_guard lk(s.mu);
    (*hostsync::RecordLocked(a_))->Account = config::SyncAccount{};
  }
  EXPECT_FALSE(MoveFacts(a_)->needs_key);
  {
    hostsync::State& s = hostsync::Of(a_);
    std::lock_guard lk(s.mu);
    (*hostsync::RecordLocked(a_))->KeyRefused = config::SyncKeyRefused{};
  }
  EXPECT_TRUE(MoveFacts(a_)->needs_key);

  localimport::Receipt r;
  r.source = ud_;
  r.Put({"r1", "/nowhere/Notes", "", "s1", 4001, "skipped", "folder-in-use"});
  r.Put({"r2", "/nowhere/Plans", "0123456789abcdef", "", 4002, "done", ""});
  ASSERT_TRUE(r.Save(ReceiptPath(a_)));
  m = MoveFacts(a_);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->folders.size(), 1u);
  EXPECT_EQ(m->folders[0].id, "r1");
  EXPECT_EQ(m->folders[0].skip, "folder-in-use");

  r.Put({"r1", "/nowhere/Notes", "fedcba9876543210", "s1", 4001, "done", ""});
  ASSERT_TRUE(r.Save(ReceiptPath(a_)));
  EXPECT_EQ(MoveFacts(a_), std::nullopt);  // all moved in an earlier run
  {
    hostsync::State& s = hostsync::Of(a_);
    std::lock_guard lk(s.move_mu);
    s.move_moved = {"r2"};
  }
  m = MoveFacts(a_);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->state, "done");
  ASSERT_EQ(m->folders.size(), 1u);
  EXPECT_EQ(m->folders[0].id, "r2");

  // An unreadable receipt hides the offer.
  Write(ReceiptPath(a_), "{");
  EXPECT_EQ(MoveFacts(a_), std::nullopt);
}

TEST_F(MoveCore, QuitAsksOnlyTheOwnerOfAPort) {
  // Not running: nothing to ask.
  EXPECT_EQ(QuitLocal(a_), std::nullopt);

  // A Corvanta Local that serves no port it lists is left alone.
  const std::string exe = root_ + "/corvanta-local";
  fs::copy_file("/bin/sleep", exe);
  fs::permissions(exe, fs::perms::owner_all);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(exe.c_str(), exe.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 100 && !IsLocalProcess(pid); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(IsLocalProcess(pid));
  ASSERT_TRUE(base::Symlink("host-" + std::to_string(pid), ud_ + "/SingletonLock"));
  Write(ud_ + "/served-roots.json", R"({"v":1,"pid":0,"roots":[{"path":"/x","port":1}]})");
  auto refused = QuitLocal(a_);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "local-running");
  EXPECT_EQ(refused->text, "Corvanta Local is still open. Quit it, then add your folders.");
  EXPECT_NE(Log().find("Not asking PID " + std::to_string(pid) +
                       " to quit: it listens on none of Corvanta Local's ports"),
            std::string::npos)
      << Log();
  EXPECT_TRUE(IsLocalProcess(pid));  // untouched
  EXPECT_FALSE(IsLocalProcess(getpid()));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A Corvanta Local stand-in (python under the name corvanta-local) that
// listens on a port of its own and ends on SIGTERM, or ignores it.
TEST_F(MoveCore, QuitEndsTheOwnerOrGivesUpAfterTenSeconds) {
  const std::string exe = root_ + "/corvanta-local";
  fs::copy_file("/usr/bin/python3", exe);
  fs::permissions(exe, fs::perms::owner_all);
  for (bool ignores : {false, true}) {
    const std::string port_file = root_ + (ignores ? "/port-ignores" : "/port");
    const std::string script = fmt::format(
        "import signal, socket, os, time\n"
        "{}"
        "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)\n"
        "open('{}.tmp', 'w').write(str(s.getsockname()[1])); os.rename('{}.tmp', '{}')\n"
        "time.sleep(60)\n",
        ignores ? "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n" : "", port_file, port_file, port_file);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(exe.c_str(), exe.c_str(), "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 250 && !fs::exists(port_file); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(port_file));
    Write(ud_ + "/served-roots.json",
          fmt::format(R"({{"v":1,"pid":{},"roots":[{{"path":"/x","port":{}}}]}})", pid, *base::ReadFile(port_file)));
    // Reaped as soon as it ends, so that it stops counting as running.
    std::thread reaper([pid] { waitpid(pid, nullptr, 0); });
    const auto start = std::chrono::steady_clock::now();
    auto got = QuitLocal(a_);
    const auto took = std::chrono::steady_clock::now() - start;
    if (ignores) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->code, "local-running");
      EXPECT_GE(took, std::chrono::seconds(10));
      EXPECT_TRUE(IsLocalProcess(pid));
      kill(pid, SIGKILL);
    } else {
      EXPECT_EQ(got, std::nullopt);
      EXPECT_FALSE(IsLocalProcess(pid));
    }
    reaper.join();
  }
}

}  // namespace
}  // namespace fernwick::hostmove
