// The update state and its operations in a core of its own: the gate's
// refusals, what the checkers' callbacks tell the person, the shell's
// update effects, the restart's questions, the files an install at start
// leaves, and the desktop app's update commands.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/program/cli/version.h"
#include "core/program/front/test_app.h"
#include "core/program/updating/install_waiting.h"
#include "core/program/updating/restart.h"
#include "core/program/updating/self_updater.h"
#include "core/program/updating/shell_update.h"
#include "core/program/updating/update_facts.h"
#include "core/system/config/config.h"
#include "core/system/platform/single_instance.h"
#include "lib/http/server.h"
#include "core/updates/state/state.h"
#include "lib/base/time_format.h"

namespace fernwick::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

class Updating : public TestApp {
 protected:
  void SetUp() override {
    TestApp::SetUp();
    rt_.config_dir = root_ + "/config";
    fs::create_directories(rt_.config_dir);
    rt_.notify = [this](const std::string& title, const std::string& body) -> base::Status {
      std::lock_guard lk(mu_);
      shown_.push_back(title + "|" + body);
      return base::Ok();
    };
  }
  void TearDown() override {
    (void)a_.tasks.Stop(std::chrono::steady_clock::now() + 5s);
    TestApp::TearDown();
  }
  // The notifications shown so far, once want of them were shown (none
  // wanted: after a moment in which one would have been).
  std::vector<std::string> Shown(size_t want = 1) {
    auto until = std::chrono::steady_clock::now() + (want ? 10s : 200ms);
    for (;;) {
      {
        std::lock_guard lk(mu_);
        if ((want && shown_.size() >= want) || std::chrono::steady_clock::now() >= until) return shown_;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  void Forget() {
    std::lock_guard lk(mu_);
    shown_.clear();
  }
  void GiveQueue() { a_.updates.check_now = std::make_shared<base::Chan<bool>>(1); }

  std::mutex mu_;
  std::vector<std::string> shown_;
};

TEST(SelfUpdateGate, RefusesInOrder) {
  auto writable = [](const std::string&) { return base::Ok(); };
  auto read_only = [](const std::string&) -> base::Status {
    return base::Fail("the install folder is not writable: permission denied");
  };
  struct Case {
    std::string channel, version, os;
    bool key;
    bool can_write;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"", "2.3.0", "linux", true, true, "this build has no update channel"},
           {"stable", "2.3.0-dev", "linux", true, true, "version \"2.3.0-dev\" is not a release version"},
           {"stable", "2.3.0", "darwin", true, true, "the self-updater runs on Windows and Linux, not darwin"},
           {"stable", "2.3.0", "linux", false, false, "no feed signing key is built in"},
           {"stable", "2.3.0", "linux", true, false, "the install folder is not writable: permission denied"},
           {"stable", "2.3.0", "windows", true, true, ""},
       }) {
    auto st = SelfUpdateGate(c.channel, c.version, c.os, c.key, "/x/fernwick",
                             c.can_write ? std::function<base::Status(const std::string&)>(writable) : read_only);
    EXPECT_EQ(st ? "" : st.error().message(), c.error) << c.version << " " << c.os;
  }
}

TEST_F(Updating, NoTrayIsOffButTheDesktopAppsCoreIsNot) {
  a_.no_tray = true;
  EXPECT_EQ(UpdateOffReason(a_), "Fernwick is running without its tray");
  EXPECT_FALSE(StartSelfUpdater(a_));
  EXPECT_EQ(UpdateOffReason(a_), "Fernwick is running without its tray");
  a_.shell = true;
  auto path = SelfUpdateInstallPath(a_);
  ASSERT_FALSE(path);
  EXPECT_NE(path.error().message(), "Fernwick is running without its tray");
}

// Only a check the person asked for from the tray is answered with a
// notification; the next check is silent again.
TEST_F(Updating, CheckOutcomesAreToldOnlyWhenAsked) {
  std::string v = client::kVersion;
  UpdateChecked(a_, "", std::nullopt);
  EXPECT_TRUE(Shown(0).empty());
  struct Case {
    std::string found;
    std::optional<std::string> err;
    bool downloading;
    std::string shown, result;
  };
  for (const Case& c : std::vector<Case>{
           {"", std::nullopt, false, "Fernwick is up to date|Fernwick " + v + " is the newest version.", "latest"},
           {"", "feed: HTTP 500", false,
            "Fernwick couldn't check for updates|The update server could not be reached, or the download stopped. "
            "Check your connection and try again in a moment.",
            "failed"},
           {"2.4.0", std::nullopt, false,
            "Fernwick update available|Fernwick 2.4.0 is available. Choose Update available in the tray menu to "
            "download it.",
            "found"},
           {"2.4.0", std::nullopt, true,
            "Fernwick update available|Fernwick 2.4.0 is downloading now. Choose Restart to update in the tray menu "
            "when it is ready.",
            "found"},
       }) {
    Forget();
    a_.updates.announce = true;
    if (c.downloading) SetUpdateDownloading(a_, c.found);
    UpdateChecked(a_, c.found, c.err);
    EXPECT_EQ(Shown(), std::vector<std::string>{c.shown}) << c.result;
    EXPECT_FALSE(a_.updates.announce);
    EXPECT_TRUE(a_.updates.downloading.empty());
    ASSERT_TRUE(a_.updates.last_check);
    EXPECT_EQ(a_.updates.last_check->result, c.result);
    Forget();
    UpdateChecked(a_, c.found, c.err);
    EXPECT_TRUE(Shown(0).empty());
  }
}

TEST_F(Updating, CheckRequestsCollapseAndWaitForAChecker) {
  EXPECT_EQ(CheckForUpdates(a_), "not-yet");
  GiveQueue();
  EXPECT_EQ(CheckForUpdates(a_), std::nullopt);
  EXPECT_EQ(CheckForUpdates(a_), std::nullopt);
  EXPECT_TRUE(a_.updates.check_now->TryRecv());
  EXPECT_FALSE(a_.updates.check_now->TryRecv());
  SetUpdateChecking(a_, true);
  EXPECT_EQ(CheckForUpdates(a_), std::nullopt);
  EXPECT_FALSE(a_.updates.check_now->TryRecv());
  SetUpdateChecking(a_, false);
  SetUpdateReady(a_, "2.4.0", "", [] {});
  CheckAfterAutomaticOn(a_);
  EXPECT_EQ(CheckForUpdates(a_), std::nullopt);
  EXPECT_FALSE(a_.updates.check_now->TryRecv());
}

TEST_F(Updating, StartUpdateAppliesOpensOrRefuses) {
  std::vector<std::string> opened;
  auto open = [&](const std::string& url) { opened.push_back(url); };
  EXPECT_EQ(StartUpdate(a_, open), "nothing-ready");
  SetUpdateReady(a_, "2.4.0", "https://example.test/get", nullptr);
  EXPECT_EQ(StartUpdate(a_, open), std::nullopt);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.test/get"});
  int applied = 0;
  SetUpdateReady(a_, "2.4.0", "", [&] { ++applied; });
  EXPECT_EQ(StartUpdate(a_, open), std::nullopt);
  EXPECT_EQ(applied, 1);
  // Under the desktop app a version its updater prepared goes to the app,
  // which must be listening.
  a_.shell = true;
  a_.update_prepared = "2.5.0";
  EXPECT_EQ(StartUpdate(a_, open), "failed");
  EXPECT_EQ(applied, 1);
}

TEST_F(Updating, FactsShowWhatIsReadyAndWhereFrom) {
  appcore::UpdateState u;
  UpdateFacts(a_, u);
  EXPECT_FALSE(u.ready);
  EXPECT_FALSE(u.checked_at);
  SetUpdateChecking(a_, true);
  SetUpdateChecking(a_, false);
  UpdateChecked(a_, "2.4.0", std::nullopt);
  SetUpdateReady(a_, "2.4.0", "https://example.test/get", nullptr);
  a_.updating = true;
  u = {};
  UpdateFacts(a_, u);
  EXPECT_EQ(u.ready, "2.4.0");
  EXPECT_EQ(u.download_url, "https://example.test/get");
  EXPECT_TRUE(u.finishing);
  EXPECT_TRUE(u.checked_at);
  ASSERT_TRUE(u.last_check);
  EXPECT_EQ(u.last_check->result, "found");
  a_.shell = true;
  a_.update_prepared = "2.5.0";
  u = {};
  UpdateFacts(a_, u);
  EXPECT_EQ(u.ready, "2.5.0");
  EXPECT_EQ(u.download_url, "");
  EXPECT_FALSE(u.finishing);
}

class Restart : public Updating {
 protected:
  void SetUp() override {
    Updating::SetUp();
    rt_.home = root_;
    rt_.confirm_trust = [this](const std::string& title, const std::string& message,
                               const std::string& button) -> base::Result<bool> {
      asked_.push_back(title + "|" + message + "|" + button);
      return yes_;
    };
    rt_.confirm_quit = [](const std::string&, const std::string&, const platform::ConfirmLabels&)
        -> base::Result<platform::ConfirmChoice> { return platform::ConfirmChoice::kDeny; };
  }
  base::Status Run() {
    return RestartForUpdate(a_, "2.4.0", [this](const std::string& handoff) -> base::Status {
      handoffs_.push_back(handoff);
      return apply_;
    });
  }
  bool yes_ = false;
  base::Status apply_ = base::Ok();
  std::vector<std::string> asked_, handoffs_;
};

TEST_F(Restart, SyncStillSendingAsksAndCancelLeavesWritesOpen) {
  rt_.sync_quiet = [](std::chrono::milliseconds limit) {
    EXPECT_EQ(limit, 30s);
    return false;
  };
  auto st = Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "the restart was cancelled");
  EXPECT_EQ(asked_, std::vector<std::string>{
                        "Sync is still sending your changes|Fernwick waited for sync to finish before updating to "
                        "Fernwick 2.4.0, and it is still working.\n\nRestarting now could bring back a file you just "
                        "deleted or lose a change that is still uploading.|Restart anyway"});
  EXPECT_FALSE(a_.updating);
  EXPECT_FALSE(rt_.writes_closed);
  EXPECT_TRUE(handoffs_.empty());
  EXPECT_FALSE(fs::exists(rt_.config_dir + "/update-handoff.json"));
}

TEST_F(Restart, UnsavedEditsKeptOpenCancel) {
  rt_.sync_quiet = [](std::chrono::milliseconds) { return true; };
  a_.unsaved.Report(root_ + "/plan.html", "t1", 1, true, false, false, std::chrono::system_clock::now());
  auto st = Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "the restart was cancelled");
  EXPECT_TRUE(asked_.empty());
  EXPECT_FALSE(a_.updating);
}

TEST_F(Restart, ConfirmedRestartHandsOverOrPutsEverythingBack) {
  rt_.sync_quiet = [](std::chrono::milliseconds) { return false; };
  yes_ = true;
  apply_ = base::Fail("swap: the staged program is gone");
  auto st = Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "swap: the staged program is gone");
  ASSERT_EQ(handoffs_, std::vector<std::string>{rt_.config_dir + "/update-handoff.json"});
  EXPECT_FALSE(fs::exists(handoffs_[0]));
  EXPECT_FALSE(a_.updating);
  EXPECT_FALSE(rt_.writes_closed);
  apply_ = base::Ok();
  ASSERT_TRUE(Run());
  EXPECT_TRUE(fs::exists(handoffs_[1]));
  EXPECT_TRUE(a_.updating);
  EXPECT_TRUE(rt_.writes_closed);
  // A second restart while the first is under way.
  auto again = Run();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "an update restart is already under way");
}

TEST_F(Updating, RestartFailureNamesBothVersions) {
  ReportRestartFailure(a_, "2.4.0", base::Error("requests were still in flight"));
  std::string v = client::kVersion;
  EXPECT_EQ(Shown(), std::vector<std::string>{"Fernwick|Fernwick could not restart into 2.4.0 just now, so it is still "
                                              "running " + v + ". Try Restart to update again in a moment."});
}

TEST_F(Updating, OpenAfterUpdateIsTakenOnceAndOnlyWhenFresh) {
  std::string path = OpenAfterUpdatePath(rt_.config_dir);
  auto write_at = [&](std::chrono::system_clock::time_point at) {
    Write(path, R"({"at":")" + base::FormatRFC3339Nano(at, base::LocalOffsetSeconds(at)) +
                    R"(","files":["/home/p/a.html","/home/p/b.html"]})");
  };
  write_at(std::chrono::system_clock::now() - 5s);
  EXPECT_EQ(TakeOpenAfterUpdate(a_), (std::vector<std::string>{"/home/p/a.html", "/home/p/b.html"}));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(TakeOpenAfterUpdate(a_).empty());
  write_at(std::chrono::system_clock::now() - 121s);
  EXPECT_TRUE(TakeOpenAfterUpdate(a_).empty());
  EXPECT_FALSE(fs::exists(path));
  Write(path, "{not json");
  EXPECT_TRUE(TakeOpenAfterUpdate(a_).empty());
  EXPECT_FALSE(fs::exists(path));
}

TEST(AppBundle, OnlyContentsMacOSOfADotAppFolder) {
  struct Case {
    std::string program;
    std::optional<std::string> bundle;
  };
  for (const Case& c : std::vector<Case>{
           {"/Applications/Fernwick.app/Contents/MacOS/fernwick-host", "/Applications/Fernwick.app"},
           {"/opt/Fernwick.app/Contents/MacOS/fernwick", "/opt/Fernwick.app"},
           {"/opt/Fernwick.APP/Contents/MacOS/fernwick", std::nullopt},
           {"/opt/Fernwick/Contents/MacOS/fernwick", std::nullopt},
           {"/opt/Fernwick.app/Contents/Linux/fernwick", std::nullopt},
           {"/opt/Fernwick.app/contents/MacOS/fernwick", std::nullopt},
           {"/home/p/.local/lib/fernwick/fernwick", std::nullopt},
       }) {
    EXPECT_EQ(AppBundleFor(c.program), c.bundle) << c.program;
  }
}

TEST_F(Updating, StatusTellsTheLastFailureUnlessUpdatesAreOff) {
  EXPECT_EQ(ShellUpdateStatus(a_), "ok");
  std::string dir = update::UpdatesDir(rt_.config_dir);
  fs::create_directories(dir);
  update::State st;
  st.phase = "rolledBack";
  st.from = "2.3.0";
  st.to = "2.4.0";
  st.old_pid = 1;
  st.install_path = "/x/fernwick";
  st.previous_path = "/x/.fernwick.prev";
  st.txid = std::string(32, 'a');
  st.time = std::chrono::system_clock::now();
  ASSERT_TRUE(update::WriteState(dir, st));
  EXPECT_EQ(ShellUpdateStatus(a_), "ok");
  st.failed = update::Failure{"2.4.0", "2.4.0 exited before it reported serving", std::chrono::system_clock::now()};
  ASSERT_TRUE(update::WriteState(dir, st));
  EXPECT_EQ(ShellUpdateStatus(a_), "failed 2.4.0 2.4.0 exited before it reported serving");
  rt_.cfg->SetSelfUpdateOff(true);
  EXPECT_EQ(ShellUpdateStatus(a_), R"(off config sets "updates": "off")");
}

TEST_F(Updating, PrepareChecksInOrderAndAbortPutsBack) {
  EXPECT_EQ(PrepareShellUpdate(a_, "2.4.0", ::getppid(), false, false), "failed not-shell");
  EXPECT_EQ(AbortShellUpdate(a_, "-"), "failed not-shell");
  a_.shell = true;
  EXPECT_EQ(PrepareShellUpdate(a_, "2.4.0", ::getppid() + 1, false, false), "failed bad-pid");
  for (std::string v : {"2.4", "v2.4.0", "2.4.0-beta"}) {
    EXPECT_EQ(PrepareShellUpdate(a_, v, ::getppid(), false, false), "failed bad-version") << v;
  }
  EXPECT_EQ(PrepareShellUpdate(a_, "2.4.0", ::getppid(), true, true), "failed not-in-bundle");
  EXPECT_FALSE(a_.updating);

  std::string dir = update::UpdatesDir(rt_.config_dir);
  fs::create_directories(dir);
  std::string txid(32, 'b');
  update::State applying;
  applying.phase = "applying";
  applying.from = "2.3.0";
  applying.to = "2.4.0";
  applying.old_pid = 1;
  applying.install_path = "/x/Fernwick.app";
  applying.txid = txid;
  applying.time = std::chrono::system_clock::now();
  ASSERT_TRUE(update::WriteState(dir, applying));
  Write(dir + "/previous/" + txid + "/Fernwick.app/Contents/Info.plist", "x");
  Write(rt_.config_dir + "/update-handoff.json", "{}");
  a_.updating = true;
  rt_.writes_closed = true;
  EXPECT_EQ(AbortShellUpdate(a_, "-"), "aborted");
  EXPECT_FALSE(fs::exists(rt_.config_dir + "/update-handoff.json"));
  EXPECT_FALSE(fs::exists(dir + "/previous"));
  EXPECT_TRUE(fs::exists(dir + "/state.json"));
  EXPECT_FALSE(a_.updating);
  EXPECT_FALSE(rt_.writes_closed);
  EXPECT_EQ(AbortShellUpdate(a_, std::string(32, 'c')), "aborted");
  EXPECT_TRUE(fs::exists(dir + "/state.json"));
  EXPECT_EQ(AbortShellUpdate(a_, txid), "aborted");
  EXPECT_FALSE(fs::exists(dir + "/state.json"));
}

}  // namespace
}  // namespace fernwick::host
