// The desktop app's executable from outside: its launch roles, its
// candidate home, and the app over the core built in this tree. Each test
// runs on a session bus of its own (dbus-run-session) with Qt's offscreen
// platform; the browser is a recording xdg-open, and the app leaves a trace
// of the actions it sends (FERNWICK_APP_TRACE). A copy of the app lies in a
// folder of the test's own beside a "fernwick" script, so that the test
// decides what the core is.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/delegate/bus_owner.h"
#include "tests/app/app_fixture.h"
#include "app/update/bus_update_now.h"
#include "lib/base/clock.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The core is a script that writes its pid, FERNWICK_CANDIDATE_FRESH and its
// arguments, and ends.
class AppEntryRoles : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    seen = folders.root + "/seen";
    WriteScript(app + "/fernwick", "echo \"$$ ${FERNWICK_CANDIDATE_FRESH:-0} $*\" >> '" + seen + "'\n");
  }
  // Runs the app until the core wrote its line; the line. An app that goes
  // on running is asked to quit, as SIGTERM asks, and must end with 0.
  std::string Launch(const std::vector<std::string>& args, pid_t* appPid = nullptr) {
    fs::remove(seen);
    auto p = HostProcess::Start(folders, args);
    if (appPid) *appPid = p->pid();
    EXPECT_TRUE(Until([&] { return Read(seen).ends_with("\n"); })) << fmt::format("{}", fmt::join(p->Lines(), "\n"));
    const std::string line = Read(seen);
    if (::kill(p->pid(), 0) == 0 && !line.starts_with(std::to_string(p->pid()) + " ")) {
      EXPECT_EQ(p->Stop(SIGTERM), 0);
    }
    EXPECT_EQ(p->Wait(), 0);
    return line.substr(0, line.size() - 1);
  }
  std::string seen;
};

TEST_F(AppEntryRoles, TheArgumentsPickTheCoreOrTheApp) {
  fs::create_directories(folders.root + "/site");
  for (const char* f : {"notes.txt", "a.html", "a.HTM"}) std::ofstream(folders.root + "/" + f) << "x";
  const std::string r = folders.root;
  struct Case {
    std::vector<std::string> args;
    bool core;
  };
  const std::vector<Case> cases = {
      {{"serve", r + "/site"}, true},
      {{r + "/missing.html"}, true},
      {{r + "/notes.txt"}, true},
      {{r + "/a.html", "-x"}, true},
      {{r + "/a.HTM"}, false},
      {{"--profile", "fiveDocuments"}, false},
      {{"-psn_0_1"}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    UseHome(fmt::format("{}/H{}", r, ++n));
    pid_t pid = 0;
    const std::string line = Launch(c.args, &pid);
    const std::string joined = fmt::format("{}", fmt::join(c.args, " "));
    if (c.core) {
      // The same process with the same arguments: the app became the core.
      EXPECT_EQ(line, fmt::format("{} 0 {}", pid, joined)) << joined;
    } else {
      EXPECT_TRUE(RE2::FullMatch(line, R"((\d+) [01] --shell-stdin)")) << joined << ": " << line;
      EXPECT_FALSE(line.starts_with(std::to_string(pid) + " ")) << joined;
    }
  }

  // A copy of the app where no core lies runs nothing.
  const std::string lonely = r + "/lonely";
  fs::create_directories(lonely);
  fs::copy_file(FERNWICK_APP_BIN, lonely + "/fernwick-app");
  folders.program = lonely + "/fernwick-app";
  auto out = RunFernwick(folders, {"serve", r + "/site"});
  EXPECT_EQ(out.code, 127);
  EXPECT_EQ(out.err, "fernwick: cannot run " + lonely + "/fernwick: No such file or directory\n");
}

TEST_F(AppEntryRoles, ACandidateHomeIsPreparedOnceAndRefusedForABadProfile) {
  const std::string record = home + "/c/fernwick/config.json";
  EXPECT_TRUE(RE2::FullMatch(Launch({}), R"(\d+ 1 --shell-stdin)"));
  const std::string settings = Read(record);
  EXPECT_TRUE(RE2::FullMatch(settings, R"(\{"startOnLogin": true, "port": [1-9]\d*, "updates": "off"\}\n)")) << settings;
  // A second launch keeps the home as it is, and it is not fresh any more.
  EXPECT_TRUE(RE2::FullMatch(Launch({}), R"(\d+ 0 --shell-stdin)"));
  EXPECT_EQ(Read(record), settings);

  const std::string used = folders.root + "/used";
  fs::create_directories(used);
  std::ofstream(used + "/notes.txt") << "mine";
  struct Case {
    std::string home;
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> refused = {
      {home, {"--profile"}, "--profile needs a persona name"},
      {home, {"--profile", "bob"}, "--profile bob is not a persona"},
      {home, {"--profile", "localUser"}, "--profile localUser is sample only until milestone 5"},
      {used, {"--profile", "fiveDocuments"}, used + " already holds notes.txt, so a profile has nothing fresh to seed"},
  };
  for (const auto& c : refused) {
    UseHome(c.home);
    fs::remove(seen);
    auto out = RunFernwick(folders, c.args);
    EXPECT_EQ(out.code, 2) << c.says;
    EXPECT_NE(out.err.find("Fernwick Candidate: " + c.says + "\n"), std::string::npos) << out.err;
    EXPECT_FALSE(fs::exists(seen)) << c.says;
  }
}

// An app that quits at once ends its update-now listener, whose thread may
// not have started its loop yet: the end must not wait for ever. Each
// round owns the name afresh, so the one before let go of it.
TEST(AppEntryBus, AListenerEndedAtOnceEnds) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "runs under dbus-run-session";
  app::loop::Loop loop(base::SystemClock());
  for (int i = 0; i < 50; ++i) {
    auto listener = app::update::BusUpdateNowListener::Start(
        loop, "com.fernwick.FernwickCandidate", "/nowhere", [](const std::string&) { return std::string("x"); },
        ::getuid());
    ASSERT_TRUE(listener) << i << ": " << listener.error().message();
  }
}

// The launch asks the bus who owns a name over the bus's own socket: the
// owner's process for an owned name, nobody for another, and nothing
// reached where the address is not a unix socket that answers.
TEST(AppEntryBus, TheOwnerOfANameIsAskedOverTheBusSocket) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr) << "runs under dbus-run-session";
  const std::string owned = "com.fernwick.FernwickCandidate";
  app::loop::Loop loop(base::SystemClock());
  auto listener = app::update::BusUpdateNowListener::Start(
      loop, owned, "/nowhere", [](const std::string&) { return std::string("x"); }, ::getuid());
  ASSERT_TRUE(listener) << listener.error().message();
  auto dir = base::MakeTempDir("fernwick-bus-owner-");
  ASSERT_TRUE(dir);
  struct Case {
    const char* what;
    std::string address, name;
    bool reached;
    std::optional<uint32_t> pid;
  };
  const std::vector<Case> cases = {
      {"an owned name", bus, owned, true, static_cast<uint32_t>(::getpid())},
      {"a name nobody owns", bus, "com.fernwick.Nobody", true, std::nullopt},
      {"a bus spoken over tcp", "tcp:host=127.0.0.1,port=9", owned, false, std::nullopt},
      {"a socket where nothing listens", "unix:path=" + *dir + "/none", owned, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = app::delegate::BusNameOwnerPid(c.address, c.name, std::chrono::seconds(5));
    EXPECT_EQ(got.reached, c.reached);
    EXPECT_EQ(got.pid, c.pid);
  }
  fs::remove_all(*dir);
}

const char* kPrepared = R"(\{"args":\{"version":""\},"id":"[0-9A-F-]{36}","type":"update\.prepared"\}\n)";

TEST_F(LiveAppEntry, RunsTheCoreRestartsItAndQuitsIt) {
  fs::create_directories(home);
  std::ofstream(home + "/a.html") << "<!doctype html><title>a</title><p>a";
  auto p = HostProcess::Start(folders, {home + "/a.html"});

  WaitForState("starting");
  const std::string starting = State();
  EXPECT_TRUE(RE2::FullMatch(starting, R"(\{"epoch":"","failure":"","folders":0,"prepared":"","rev":0,)"
                                       R"("state":"starting","updateFramework":"","updateGate":"[^"]*"\})"))
      << starting;
  EXPECT_EQ(Read(opens), "");
  Go();

  auto running = WaitForState("running", [](const json::Value& v) { return !Str(v, "epoch").empty(); });
  const std::string epoch = Str(running, "epoch");
  EXPECT_TRUE(RE2::FullMatch(epoch, "[0-9a-f]{16}")) << epoch;
  std::vector<std::string> keys;
  for (const auto& m : running.object()) keys.push_back(m.key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << State();
  ASSERT_TRUE(Until([&] { return !Read(opens).empty(); })) << fmt::format("{}", fmt::join(p->Lines(), "\n"));
  ASSERT_TRUE(Until([&] { return Count(Read(trace), kPrepared) == 1; })) << Read(trace);
  const std::string opened = Read(opens);
  EXPECT_TRUE(RE2::FullMatch(opened, R"(http://[^\s]*localhost:\d+/[^\s]*a\.html[^\s]*\n)")) << opened;

  // Killed, the core comes back with a new epoch: one restart for the model,
  // one more report of the prepared version, the file not opened again.
  auto core = CoreOf(p->pid());
  ASSERT_TRUE(core);
  ASSERT_EQ(::kill(*core, SIGKILL), 0);
  WaitForState("running", [&](const json::Value& v) {
    const std::string e = Str(v, "epoch");
    return !e.empty() && e != epoch;
  });
  ASSERT_TRUE(Until([&] { return Count(Read(trace), kPrepared) == 2; })) << Read(trace);
  EXPECT_EQ(Count(Read(trace), "(?m)^hostRestarted$"), 1u) << Read(trace);
  EXPECT_EQ(Read(opens), opened);

  // SIGTERM quits the core through the app's quit sequence and ends both.
  auto second = CoreOf(p->pid());
  ASSERT_TRUE(second);
  EXPECT_EQ(p->Stop(SIGTERM), 0);
  EXPECT_EQ(Count(Read(trace), R"((?m)^\{"id":"[0-9A-F-]{36}","type":"host\.quit"\}$)"), 1u) << Read(trace);
  EXPECT_TRUE(Until([&] { return Gone(*second); }));
  EXPECT_EQ(Read(opens), opened);
}

// The search entry of an installed app launches the app with its id: the
// core is asked to open it once it is ready (this one has no such app).
TEST_F(LiveAppEntry, AnInstalledAppsLaunchAsksTheCoreToOpenIt) {
  Go();
  auto p = HostProcess::Start(folders, {"--open-app", "0123456789abcdef"});
  ASSERT_TRUE(Until([&] {
    return Count(Read(trace), R"((?m)^\{"args":\{"id":"0123456789abcdef"\},"id":"[0-9A-F-]{36}","type":"app\.open"\}$)") ==
           1;
  })) << Read(trace);
  EXPECT_EQ(p->Stop(SIGTERM), 0);
}

TEST_F(LiveAppEntry, SeedsAProfileOnceAcrossARestart) {
  Go();
  auto p = HostProcess::Start(folders, {"--profile", "fiveDocuments"});
  auto seeded = WaitForState("running", [](const json::Value& v) { return v["seeded"].BoolOr(false); });
  EXPECT_EQ(Str(seeded, "profile"), "fiveDocuments");
  const std::string fileOpen = R"("type":"file\.open")";
  const size_t opened = Count(Read(trace), fileOpen);
  EXPECT_GT(opened, 0u) << Read(trace);

  auto core = CoreOf(p->pid());
  ASSERT_TRUE(core);
  const std::string epoch = Str(seeded, "epoch");
  ASSERT_EQ(::kill(*core, SIGKILL), 0);
  auto again = WaitForState("running", [&](const json::Value& v) {
    return !Str(v, "epoch").empty() && Str(v, "epoch") != epoch;
  });
  ASSERT_TRUE(Until([&] { return Count(Read(trace), kPrepared) == 2; })) << Read(trace);
  EXPECT_TRUE(again["seeded"].BoolOr(false));
  EXPECT_EQ(Count(Read(trace), fileOpen), opened) << Read(trace);
  EXPECT_EQ(p->Stop(SIGTERM), 0);
}

// A core of the person's own already runs on the candidate's configuration:
// the app's core refuses to start, and the state file says why.
TEST_F(LiveAppEntry, SaysWhenAnotherCoreHoldsTheHome) {
  Go();
  HostFolders bare;
  bare.extra_env = {{"HOME", home},
                    {"FERNWICK_CONFIG_BASE", home + "/c"},
                    {"XDG_CONFIG_HOME", home + "/.config"},
                    {"XDG_DATA_HOME", home + "/.local/share"},
                    {"XDG_CACHE_HOME", home + "/.cache"},
                    {"XDG_STATE_HOME", home + "/.local/state"}};
  fs::create_directories(home + "/c/fernwick");
  std::ofstream(home + "/c/fernwick/config.json")
      << fmt::format(R"({{"startOnLogin": true, "port": {}, "updates": "off"}})", FreePort()) << "\n";
  auto core = HostProcess::Start(bare, {"--no-tray"});
  ASSERT_TRUE(core->WaitForLine("Listening on port")) << fmt::format("{}", fmt::join(core->Lines(), "\n"));

  auto p = HostProcess::Start(folders, {});
  auto failed = WaitForState("failed");
  EXPECT_EQ(Str(failed, "failure"), "already-running") << State();
  EXPECT_EQ(p->Stop(SIGTERM), 0);
  EXPECT_EQ(core->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
