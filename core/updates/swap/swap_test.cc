#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/updates/state/state.h"
#include "core/updates/swap/apply.h"
#include "core/updates/swap/bundle.h"
#include "core/updates/swap/finish.h"
#include "core/updates/swap/paths.h"
#include "core/updates/swap/settle.h"
#include "core/updates/swap/stage.h"
#include "core/updates/swap/supervisor_lock.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"

namespace fernwick::update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Spit(const std::string& path, const std::string& text, fs::perms mode = fs::perms::owner_all) {
  std::ofstream(path) << text;
  fs::permissions(path, mode);
}

class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fernwick-swap-XXXXXX";
    root_ = mkdtemp(tmpl);
    dir_ = root_ + "/updates";
    fs::create_directories(dir_);
    fs::create_directories(root_ + "/lib");
    install_ = root_ + "/lib/fernwick";
  }
  void TearDown() override { fs::remove_all(root_); }

  // A program that records that it ran (as the version it stands for) and
  // then does what body says.
  std::string Program(const std::string& version, const std::string& body) {
    return "#!/bin/sh\necho " + version + " >> " + root_ + "/ran\n" + body + "\n";
  }
  // A health report of phase for the state's txid, written as the target.
  std::string Report(const std::string& phase) {
    return "printf '{\"schema\":1,\"txid\":\"" + kTx + "\",\"version\":\"2.4.0\",\"pid\":%s,\"phase\":\"" + phase +
           "\"}' $$ > " + dir_ + "/health.json";
  }
  // The state an Apply of 2.3.0 -> 2.4.0 leaves, with the old process
  // already gone, the new program installed and the old one beside it.
  void Applied(const std::string& new_body, std::chrono::system_clock::time_point at = std::chrono::system_clock::now()) {
    Spit(install_, Program("2.4.0", new_body));
    Spit(PreviousPathFor(install_), Program("2.3.0", "exit 0"));
    State st;
    st.phase = "applying";
    st.from = "2.3.0";
    st.to = "2.4.0";
    st.old_pid = 999999999;
    st.install_path = install_;
    st.previous_path = PreviousPathFor(install_);
    st.txid = kTx;
    st.time = at;
    st.handoff_path = root_ + "/update-handoff.json";
    ASSERT_TRUE(WriteState(dir_, st));
  }
  std::string Ran() {
    // The relaunch is detached: give it a moment to write.
    for (int i = 0; i < 100 && Slurp(root_ + "/ran").find("2.3.0") == std::string::npos; i++) {
      std::this_thread::sleep_for(20ms);
    }
    return Slurp(root_ + "/ran");
  }
  State Read() {
    auto st = ReadState(dir_);
    EXPECT_TRUE(st && *st);
    return st && *st ? **st : State{};
  }

  const std::string kTx = "00112233445566778899aabbccddeeff";
  std::string root_, dir_, install_;
};

std::string Gzip(const std::string& data) {
  std::string out(compressBound(data.size()) + 64, '\0');
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST_F(Swap, StageUnpacksGzipAndReplacesAnOldStage) {
  std::string program(300000, 'x');
  Spit(root_ + "/fernwick.gz", Gzip(program), fs::perms::owner_read | fs::perms::owner_write);
  Spit(StagedPathFor(install_), "old stage");
  Spit(StagedPathFor(install_) + ".1234abcd", "a stage cut short");
  auto staged = Stage(root_ + "/fernwick.gz", install_);
  ASSERT_TRUE(staged) << staged.error().message();
  EXPECT_EQ(*staged, root_ + "/lib/.fernwick.new");
  EXPECT_EQ(Slurp(*staged), program);
  EXPECT_EQ(fs::status(*staged).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_FALSE(fs::exists(StagedPathFor(install_) + ".1234abcd"));

  Spit(root_ + "/plain", "unchanged \x1f\x8b bytes");
  ASSERT_TRUE(Stage(root_ + "/plain", install_));
  EXPECT_EQ(Slurp(StagedPathFor(install_)), "unchanged \x1f\x8b bytes");

  Spit(root_ + "/bad.gz", "not gzip at all");
  auto bad = Stage(root_ + "/bad.gz", install_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("stage bad.gz: ", 0), 0u) << bad.error().message();
  for (const auto& e : fs::directory_iterator(root_ + "/lib")) {
    EXPECT_EQ(e.path().filename().string().find(".fernwick.new."), std::string::npos) << e.path();
  }
}

TEST_F(Swap, ApplyKeepsThePreviousProgramAndUndoesWhenTheSupervisorCannotStart) {
  Spit(install_, "old program");
  Spit(StagedPathFor(install_), "new program");
  Spit(dir_ + "/waiting.json", "{}");
  ApplyParams p{dir_, "2.3.0", "2.4.0", install_, StagedPathFor(install_), 4242, ""};
  std::string started;
  p.start = [&](const std::string& program, const std::vector<std::string>& args) -> base::Status {
    started = program + " " + args.at(0);
    return base::Ok();
  };
  auto st = Apply(p);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(started, PreviousPathFor(install_) + " --finish-update");
  EXPECT_EQ(Slurp(install_), "new program");
  EXPECT_EQ(Slurp(PreviousPathFor(install_)), "old program");
  EXPECT_EQ(Read().phase, "applying");
  EXPECT_EQ(Read().old_pid, 4242);
  EXPECT_EQ(Read().txid.size(), 32u);
  EXPECT_FALSE(fs::exists(dir_ + "/waiting.json"));

  fs::rename(install_, StagedPathFor(install_));
  fs::rename(PreviousPathFor(install_), install_);
  p.start = [](const std::string&, const std::vector<std::string>&) -> base::Status {
    return base::Fail("no such program");
  };
  auto failed = Apply(p);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "start supervisor: no such program");
  EXPECT_EQ(Slurp(install_), "old program");
  EXPECT_EQ(Slurp(StagedPathFor(install_)), "new program");
  EXPECT_FALSE(fs::exists(dir_ + "/state.json"));

  p.old_pid = 0;
  EXPECT_EQ(Apply(p).error().message(), "update: incomplete apply parameters");
}

TEST_F(Swap, ServingKeepsTheNewVersion) {
  Applied(Report("started") + "\nsleep 0.3\n" + Report("serving") + "\nsleep 30");
  ASSERT_TRUE(FinishUpdate(dir_, {.serve_wait = 10s, .poll_every = 20ms}));
  State st = Read();
  EXPECT_EQ(st.phase, "done");
  EXPECT_FALSE(st.failed);
  EXPECT_TRUE(fs::exists(PreviousPathFor(install_)));
  std::string log = Slurp(dir_ + "/supervisor.log");
  EXPECT_NE(log.find("finishing update " + kTx + ": 2.3.0 -> 2.4.0 at " + install_), std::string::npos) << log;
  EXPECT_NE(log.find("update " + kTx + " finished: 2.4.0 is serving"), std::string::npos) << log;
  EXPECT_EQ(log.rfind("[supervisor ", 0), 0u);
  // The new version still runs; end it.
  std::string health = Slurp(dir_ + "/health.json");
  auto h = json::Read(health);
  ASSERT_TRUE(h);
  base::SignalPid(static_cast<pid_t>(*(*h)["pid"].AsInt()), 9);
}

TEST_F(Swap, FailingVersionsAreRolledBack) {
  struct Case {
    std::string body;
    std::string reason;
  } cases[] = {
      {"exit 3", "2.4.0 exited before it reported serving"},
      {Report("started") + "\nsleep 30", "2.4.0 did not report serving within 3s"},
      // Handed over to a process of its own that reports started, then dies.
      {"sh " + root_ + "/handover.sh &\nexit 0", "2.4.0 exited before it reported serving"},
  };
  Spit(root_ + "/handover.sh", "sleep 0.2\n" + Report("started") + "\nexec sleep 0.5\n");
  for (const Case& c : cases) {
    fs::remove(root_ + "/ran");
    fs::remove(dir_ + "/health.json");
    Spit(root_ + "/update-handoff.json", "{\"targetVersion\": \"2.4.0\", \"port\": 8123, \"created\": \"x\"}");
    Applied(c.body);
    auto st = FinishUpdate(dir_, {.serve_wait = 3s, .exit_grace = 1s, .poll_every = 20ms});
    ASSERT_FALSE(st) << c.body;
    EXPECT_EQ(st.error().message(), "update to 2.4.0 rolled back: " + c.reason);
    State after = Read();
    EXPECT_EQ(after.phase, "rolledBack");
    ASSERT_TRUE(after.failed);
    EXPECT_EQ(after.failed->version, "2.4.0");
    EXPECT_EQ(after.failed->reason, c.reason);
    EXPECT_NE(Slurp(install_).find("echo 2.3.0"), std::string::npos);
    EXPECT_FALSE(fs::exists(PreviousPathFor(install_)));
    EXPECT_NE(Ran().find("2.3.0"), std::string::npos) << "the previous version was started again";
    auto handoff = json::Read(Slurp(root_ + "/update-handoff.json"));
    ASSERT_TRUE(handoff);
    EXPECT_EQ((*handoff)["targetVersion"].string(), "2.3.0");
    EXPECT_EQ(*(*handoff)["port"].AsInt(), 8123);
    EXPECT_NE((*handoff)["created"].string(), "x");
    std::string log = Slurp(dir_ + "/supervisor.log");
    EXPECT_NE(log.find("rolling back update " + kTx + ": " + c.reason), std::string::npos) << log;
    EXPECT_NE(log.find("relaunched 2.3.0 from " + install_), std::string::npos) << log;
  }
}

TEST_F(Swap, RollbackWithoutThePreviousProgramRunsItFromWhereItWaits) {
  Applied("exit 1");
  // The previous program is there, but cannot be moved over the installed
  // path: a folder stands there now.
  fs::remove(install_);
  fs::create_directories(install_ + "/busy");
  auto st = FinishUpdate(dir_, {.serve_wait = 1s, .exit_grace = 100ms, .poll_every = 20ms});
  ASSERT_FALSE(st);
  EXPECT_EQ(Read().phase, "rollbackFailed");
  EXPECT_NE(Ran().find("2.3.0"), std::string::npos);
  EXPECT_NE(Slurp(dir_ + "/supervisor.log").find("relaunched 2.3.0 from " + PreviousPathFor(install_)),
            std::string::npos);
}

TEST_F(Swap, StaleOrMissingStatesAreLeftAlone) {
  EXPECT_EQ(FinishUpdate(dir_).error().message(), "no update is applying");
  for (auto at : {std::chrono::system_clock::now() - 121s, std::chrono::system_clock::now() + 60s}) {
    Applied("exit 1", at);
    auto st = FinishUpdate(dir_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "update state " + kTx + " is stale");
    EXPECT_EQ(Read().phase, "applying");
    EXPECT_FALSE(fs::exists(root_ + "/ran"));
    EXPECT_NE(Slurp(dir_ + "/supervisor.log").find("update " + kTx + " to 2.4.0 is stale (written "),
              std::string::npos);
  }
}

// An update left "applying" by a supervisor that ended: a start judges it
// only when nobody holds the supervisor's lock and the old process is gone,
// finishing what served and recording the previous version's return.
TEST_F(Swap, AStartSettlesAnUpdateItsSupervisorLeft) {
  const std::string serving = R"({"schema":1,"txid":")" + kTx + R"(","version":"2.4.0","pid":1,"phase":"serving"})";
  struct Case {
    std::string what;
    std::string health;  // "" for none
    std::string version, exe;
    bool lock_held = false;
    bool old_alive = false;
    std::optional<std::string> verdict;
  } cases[] = {
      {"the new version served", serving, "2.4.0", "/elsewhere/fernwick", false, false, "done"},
      {"the previous version starts installed", "", "2.3.0", "", false, false, "rolledBack"},
      {"the new version starts, not serving yet", "", "2.4.0", "", false, false, std::nullopt},
      {"the previous version starts from elsewhere", "", "2.3.0", "/elsewhere/fernwick", false, false, std::nullopt},
      {"a supervisor still holds the lock", serving, "2.4.0", "", true, false, std::nullopt},
      {"the old process is still handing over", serving, "2.4.0", "", false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ + "/health.json");
    if (!c.health.empty()) Spit(dir_ + "/health.json", c.health);
    Spit(root_ + "/update-handoff.json", R"({"targetVersion": "2.4.0", "port": 8123})");
    Applied("exit 0");
    if (c.old_alive) {
      State st = Read();
      st.old_pid = ::getppid();
      ASSERT_TRUE(WriteState(dir_, st));
    }
    std::optional<SupervisorLock> held;
    if (c.lock_held) held = std::move(**SupervisorLock::TryTake(dir_));
    EXPECT_EQ(SettleUnsupervised(dir_, c.version, c.exe.empty() ? install_ : c.exe), c.verdict);
    State after = Read();
    EXPECT_EQ(after.phase, c.verdict.value_or("applying"));
    const std::string handoff = Slurp(root_ + "/update-handoff.json");
    if (c.verdict == "rolledBack") {
      ASSERT_TRUE(after.failed);
      EXPECT_EQ(after.failed->version, "2.4.0");
      EXPECT_EQ(after.failed->reason, "the supervisor ended before 2.4.0 reported serving");
      EXPECT_EQ((*json::Read(handoff))["targetVersion"].string(), "2.3.0");
    } else {
      EXPECT_FALSE(after.failed);
      EXPECT_EQ((*json::Read(handoff))["targetVersion"].string(), "2.4.0");
    }
    // Judged once: a later start finds nothing left to judge.
    if (c.verdict) { EXPECT_EQ(SettleUnsupervised(dir_, c.version, install_), std::nullopt); }
  }
  const std::string log = Slurp(dir_ + "/supervisor.log");
  EXPECT_NE(log.find("update " + kTx + " finished without its supervisor: 2.4.0 is serving"), std::string::npos) << log;
  EXPECT_NE(log.find("update " + kTx + " rolled back without its supervisor: 2.3.0 is installed again"),
            std::string::npos)
      << log;
}

// While one supervisor runs, another start of it leaves the update alone.
TEST_F(Swap, ASecondSupervisorLeavesTheUpdateToTheFirst) {
  Applied(Report("serving") + "\nexit 0");
  auto held = SupervisorLock::TryTake(dir_);
  ASSERT_TRUE(held && *held);
  auto st = FinishUpdate(dir_, {.old_exit_wait = 200ms, .poll_every = 20ms});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "the update is being finished by another process");
  EXPECT_EQ(Read().phase, "applying");
  held->reset();
  EXPECT_TRUE(FinishUpdate(dir_, {.poll_every = 20ms}));
  EXPECT_EQ(Read().phase, "done");
}

TEST_F(Swap, OldProcessIsWaitedForThenKilled) {
  auto sleeper = base::StartDetached(base::ProcessOptions{.argv = {"sleep", "30"}, .out = base::Stdio::kNull,
                                                          .err = base::Stdio::kNull});
  ASSERT_TRUE(sleeper);
  Applied(Report("serving") + "\nexit 0");
  State st = Read();
  st.old_pid = *sleeper;
  ASSERT_TRUE(WriteState(dir_, st));
  ASSERT_TRUE(FinishUpdate(dir_, {.old_exit_wait = 300ms, .poll_every = 20ms}));
  EXPECT_FALSE(base::ProcessExists(*sleeper));
  EXPECT_NE(Slurp(dir_ + "/supervisor.log").find(fmt::format("old process {} did not exit within 300ms; killing it", *sleeper)),
            std::string::npos);
}

TEST_F(Swap, UnwritableInstallFolderIsNamed) {
  // The check leaves nothing in the folder, and sweeps the file of a check
  // that was killed between making and removing it.
  const std::string folder = root_ + "/lib";
  const std::string left = folder + "/" + std::string(kWriteCheckPrefix) + "0123abcd";
  Spit(left, "");
  auto count = [&] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
  const auto before = count();
  EXPECT_TRUE(CheckWritable(install_));
  EXPECT_EQ(count(), before - 1);
  EXPECT_FALSE(fs::exists(left));
  // A folder nothing can be made in (also for root, who writes anywhere
  // else): a file stands where the folder should be.
  Spit(root_ + "/not-a-folder", "x");
  auto st = CheckWritable(root_ + "/not-a-folder/fernwick");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kNotWritable));
  EXPECT_EQ(st.error().message().rfind("the install folder is not writable: ", 0), 0u) << st.error().message();
}

// A bundle's update checks its parameters, then fails without copying or
// writing anything: no framework installs bundles here.
TEST(BundleUpdate, ChecksItsParametersThenRefuses) {
  // (A name of its own: another run of the suite may be using the same machine.)
  const base::ScopedTempDir tmp("fw-bundle-update-");
  const std::string dir = tmp.Sub("bundle-updates");
  BundleUpdateParams good{.from = "2.3.0", .to = "2.4.0", .bundle = "/opt/Fernwick.app",
                          .executable = "/opt/Fernwick.app/Contents/MacOS/fernwick", .old_pid = 42};
  struct Case {
    BundleUpdateParams p;
    std::string error;
  };
  BundleUpdateParams no_pid = good, outside = good, same = good, no_to = good;
  no_pid.old_pid = 0;
  no_to.to = "";
  outside.executable = "/opt/Other.app/Contents/MacOS/fernwick";
  same.executable = good.bundle;
  for (const Case& c : std::vector<Case>{
           {no_pid, "update: incomplete UpdateFramework parameters"},
           {no_to, "update: incomplete UpdateFramework parameters"},
           {outside, "update: /opt/Other.app/Contents/MacOS/fernwick is not inside /opt/Fernwick.app"},
           {same, "update: /opt/Fernwick.app is not inside /opt/Fernwick.app"},
           {good, "app bundles are not part of this build"},
       }) {
    auto st = BeginBundleUpdate(dir, c.p);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace fernwick::update
