#include "core/sync/service_program/runner.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <future>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servicerun {
namespace {

using namespace std::chrono_literals;

// A runner over the Node stand-in of the program, with one folder mounted
// and the host's peer kept here.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* src = std::getenv("FW_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    auto node = base::LookPath("node");
    if (!node) GTEST_SKIP() << "node is not installed";
    RunnerOptions& o = opts;
    o.command = {*node, std::string(src) + "/tests/servicefake/service_fake.cjs"};
    o.data_dir = tmp.Sub("service");
    o.log = [this](std::string_view l) {
      std::lock_guard lk(mu);
      log.emplace_back(l);
    };
    o.roots = [this] {
      std::lock_guard lk(mu);
      return roots;
    };
    o.epoch = [] { return std::string("0123456789abcdef"); };
    o.set_peer = [this](const std::string& url, const std::string&, const std::string&) {
      std::lock_guard lk(mu);
      peer = url;
      return base::Ok();
    };
    o.clear_peer = [this] {
      std::lock_guard lk(mu);
      peer.clear();
    };
    roots = {{"a1", "/h/notes", "http://notes.fernwick.localhost:7"}};
  }
  void Make() {
    runner = std::make_unique<Runner>(opts);
    runner->StartControl([] { return size_t{1}; });
  }
  bool Logged(const std::string& line) {
    std::lock_guard lk(mu);
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  std::vector<json::Value> Requests() {
    std::vector<json::Value> out;
    auto text = base::ReadFile(tmp.Sub("service/requests.jsonl"));
    if (!text) return out;
    for (const std::string& line : base::Split(*text, "\n")) {
      if (!line.empty()) out.push_back(*json::Read(line));
    }
    return out;
  }
  void Script(const std::string& text) {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("service")));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("service/script.json"), text));
  }
  // WaitReady answers false at once while restarting: waits across restarts.
  bool ReadyThroughRestarts() {
    for (int i = 0; i < 1000; ++i) {
      if (runner->WaitReady(20s)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::string Peer() {
    std::lock_guard lk(mu);
    return peer;
  }

  base::ScopedTempDir tmp;
  RunnerOptions opts;
  std::mutex mu;
  std::vector<std::string> log;
  std::vector<Root> roots;
  std::string peer;
  std::unique_ptr<Runner> runner;
};

TEST_F(RunnerTest, StartsAttachesAndStops) {
  Make();
  EXPECT_EQ(runner->State(), "off");
  runner->Want(true);
  ASSERT_TRUE(runner->WaitReady(20s));
  EXPECT_EQ(runner->State(), "running");
  EXPECT_TRUE(Peer().starts_with("http://127.0.0.1:"));

  auto host = json::Read(*base::ReadFile(tmp.Sub("service/host.json")));
  ASSERT_TRUE(host);
  EXPECT_EQ((*host)["url"].string(), runner->ControlURL());
  EXPECT_EQ((*host)["secret"].string(), runner->ControlSecret());
  EXPECT_EQ((*host)["epoch"].string(), "0123456789abcdef");
  EXPECT_EQ((*host)["roots"].array().size(), 1u);
  EXPECT_EQ((*host)["roots"][0]["url"].string(), "http://notes.fernwick.localhost:7");
  // The program reached the control listener with the control secret.
  auto health = json::Read(*base::ReadFile(tmp.Sub("service/health.json")));
  EXPECT_EQ((*health)["status"].AsInt().value_or(0), 200);
  EXPECT_EQ((*health)["body"].string(), "{\"ok\":true,\"roots\":1}\n");

  runner->Want(false);
  ASSERT_FALSE(runner->WaitReady(20s));
  runner->Close();
  EXPECT_EQ(Peer(), "");
  EXPECT_TRUE(Logged("The live-room service exited (code 0)"));
}

TEST_F(RunnerTest, AddsAndRemovesFolders) {
  Make();
  runner->Want(true);
  ASSERT_TRUE(runner->WaitReady(20s));
  runner->AddRoot({"b2", "/h/other", "http://other.fernwick.localhost:7"});
  auto gone = runner->RemoveRoot("b2");
  ASSERT_TRUE(gone) << gone.error().message();
  EXPECT_TRUE(gone->empty());

  auto reqs = Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const json::Value& r : reqs) {
    EXPECT_EQ(r["path"].string(), "/v1/roots");
    EXPECT_TRUE(*r["auth"].AsBool());
  }
  EXPECT_EQ(reqs[0]["body"]["add"][0]["id"].string(), "b2");
  EXPECT_EQ(reqs[0]["body"]["add"][0]["path"].string(), "/h/other");
  EXPECT_EQ(reqs[1]["body"]["remove"][0].string(), "b2");
  EXPECT_EQ(reqs[1]["body"]["deadlineMs"].AsInt().value_or(0), 5000);

  Script(R"({"routes":{"/v1/roots":[
    {"when":"remove","once":true,"body":{"kept":[{"id":"zz","unsaved":[{"name":"x.html"}]},{"id":"a1","unsaved":[{"root":"a1","name":"a.html"}]}]}},
    {"when":"remove","status":500,"body":"broken"}]}})");
  auto kept = runner->RemoveRoot("a1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (std::vector<std::string>{"a.html"}));
  auto failed = runner->RemoveRoot("a1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "service /v1/roots answered 500: broken");
}

// A folder let go of while the program is still attaching is asked of it
// once it has attached: it may hold the folder's edits already.
TEST_F(RunnerTest, AFolderLetGoOfWhileTheProgramAttachesIsAskedOnceItHas) {
  const std::string gate = tmp.Sub("attach-now");
  Script(fmt::format(R"({{"attachUntil":"{}","routes":{{"/v1/roots":[
    {{"when":"remove","body":{{"kept":[{{"id":"a1","unsaved":[{{"root":"a1","name":"a.html"}}]}}]}}}}]}}}})",
                     gate));
  Make();
  runner->Want(true);
  // The host line has reached the program; it holds its answer.
  for (int i = 0; i < 400 && !base::ReadFile(tmp.Sub("service/health.json")); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(runner->State(), "starting");
  auto asked = std::async(std::launch::async, [&] { return runner->RemoveRoot("a1"); });
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(base::WriteFile(gate, ""));
  auto kept = asked.get();
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(*kept, (std::vector<std::string>{"a.html"}));
  runner->Close();
}

// The lines the fake read, in order, parsed.
std::vector<json::Value> RunnerLinesRead(const std::string& dir) {
  std::vector<json::Value> out;
  auto text = base::ReadFile(dir + "/lines.jsonl");
  if (!text) return out;
  for (const std::string& line : base::Split(*text, "\n")) {
    if (auto v = json::Read(line); v && !line.empty()) out.push_back(std::move(*v));
  }
  return out;
}

// Short restart delays, so that a run of exits takes a fraction of a second.
MachineLimits RunnerQuickLimits() {
  MachineLimits l;
  l.delays = {50ms, 100ms, 200ms, 400ms, 800ms};
  return l;
}

TEST_F(RunnerTest, StartFailuresAreLoggedAndCountAsExits) {
  struct Case {
    std::string start;  // the first start's script; the second starts normally
    std::string line;   // logged for the first start
  } cases[] = {
      {R"({"stderr":["a","b"],"exit":3})",
       "The live-room service did not start: spawn: the service exited before READY (exit 3); stderr: a | b"},
      {R"({"silent":true})",
       "The live-room service did not start: spawn: timeout: the service printed no READY line within 1s; no "
       "stderr output"},
      {R"({"readyUrl":"http://localhost:1"})",
       "The live-room service's address was refused: served: not a service peer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    base::ScopedTempDir dir;
    opts.data_dir = dir.Sub("service");
    // The silent start meets a limit of one second; the others the default.
    opts.start_limit = c.start.find("silent") != std::string::npos ? 1s : 20s;
    opts.limits = RunnerQuickLimits();
    opts.set_peer = [this](const std::string& url, const std::string&, const std::string&) -> base::Status {
      if (!url.starts_with("http://127.0.0.1:")) return base::Fail("served: not a service peer");
      std::lock_guard lk(mu);
      peer = url;
      return base::Ok();
    };
    {
      std::lock_guard lk(mu);
      log.clear();
    }
    ASSERT_TRUE(base::MkdirAll(opts.data_dir));
    ASSERT_TRUE(base::WriteFile(opts.data_dir + "/script.json", R"({"starts":[)" + c.start + "]}"));
    Make();
    runner->Want(true);
    // The failed start counts as an exit: a later one attaches.
    ASSERT_TRUE(ReadyThroughRestarts());
    EXPECT_TRUE(Logged(c.line));
    EXPECT_TRUE(Peer().starts_with("http://127.0.0.1:"));
    runner->Close();
  }
}

TEST_F(RunnerTest, LinesBeforeReadyAreLogged) {
  Script(R"({"starts":[{"before":["READYX {}","hello"]}]})");
  Make();
  runner->Want(true);
  ASSERT_TRUE(runner->WaitReady(20s));
  EXPECT_TRUE(Logged("service: stdout: READYX {}"));
  EXPECT_TRUE(Logged("service: stdout: hello"));
  EXPECT_EQ(runner->State(), "running");
}

TEST_F(RunnerTest, AKilledProgramStartsAgainWithAFreshBootstrapSecret) {
  opts.limits = RunnerQuickLimits();
  Make();
  runner->Want(true);
  ASSERT_TRUE(runner->WaitReady(20s));
  auto ready = json::Read(*base::ReadFile(tmp.Sub("service/ready.json")));
  const int64_t pid = (*ready)["pid"].AsInt().value_or(0);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  for (int i = 0; i < 400 && base::ReadFile(tmp.Sub("service/starts.txt")).value_or("") != "2"; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(runner->WaitReady(20s));
  EXPECT_TRUE(Logged("The live-room service exited (code -1)"));
  std::vector<std::string> boots, controls;
  for (const json::Value& l : RunnerLinesRead(tmp.Sub("service"))) {
    if (l.Find("secret") != nullptr) boots.emplace_back(l["secret"].string());
    if (l.Find("host") != nullptr) controls.emplace_back(l["host"]["secret"].string());
  }
  ASSERT_EQ(boots.size(), 2u);
  EXPECT_NE(boots[0], boots[1]);
  EXPECT_EQ(controls, (std::vector<std::string>{runner->ControlSecret(), runner->ControlSecret()}));
}

TEST_F(RunnerTest, FiveExitsDetachUntilRestarted) {
  opts.limits = RunnerQuickLimits();
  std::vector<bool> detached;
  std::vector<Clock::time_point> starts;
  opts.detach = [&](bool on) {
    std::lock_guard lk(mu);
    detached.push_back(on);
  };
  auto log_line = opts.log;
  opts.log = [&, log_line](std::string_view l) {
    if (l.starts_with("The live-room service did not start")) {
      std::lock_guard lk(mu);
      starts.push_back(Clock::now());
    }
    log_line(l);
  };
  Script(R"({"starts":[{"exit":1},{"exit":1},{"exit":1},{"exit":1},{"exit":1}]})");
  Make();
  runner->Want(true);
  for (int i = 0; i < 1500 && runner->State() != "failed"; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(runner->State(), "failed");
  EXPECT_TRUE(Logged(std::string(kDetachedLine)));
  EXPECT_FALSE(runner->WaitReady(20s));  // at once: failed
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(detached, (std::vector<bool>{true}));
    ASSERT_EQ(starts.size(), 5u);
    const std::chrono::milliseconds gaps[] = {50ms, 100ms, 200ms, 400ms};
    for (size_t i = 0; i < 4; ++i) EXPECT_GE(starts[i + 1] - starts[i], gaps[i]) << i;
  }
  runner->Want(true);
  EXPECT_EQ(runner->State(), "failed");
  runner->Restart();
  ASSERT_TRUE(runner->WaitReady(20s));
  std::lock_guard lk(mu);
  EXPECT_EQ(detached, (std::vector<bool>{true, false}));
}

TEST_F(RunnerTest, CloseFlushesAndLogsWhatStaysUnsaved) {
  Script(R"({"routes":{"/v1/flush":[{"body":{"unsaved":[{"root":"r1","name":"a.html"}],"timedOut":false}}]}})");
  Make();
  runner->Want(true);
  ASSERT_TRUE(runner->WaitReady(20s));
  auto unsaved = runner->Flush();
  ASSERT_TRUE(unsaved) << unsaved.error().message();
  EXPECT_EQ(*unsaved, (std::vector<UnsavedDoc>{{"r1", "a.html"}}));
  runner->Close();
  EXPECT_TRUE(Logged("Quitting with unsaved edits in r1: a.html"));
  EXPECT_TRUE(Logged("The live-room service exited (code 0)"));
  auto reqs = Requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.back()["path"].string(), "/v1/flush");
  EXPECT_EQ(reqs.back()["body"]["deadlineMs"].AsInt().value_or(0), 5000);
  EXPECT_EQ(runner->State(), "off");
}

TEST_F(RunnerTest, CloseKillsAProgramThatIgnoresTheEndOfItsInput) {
  opts.close_limit = 300ms;
  Script(R"({"starts":[{"ignoreClose":true}]})");
  Make();
  runner->Want(true);
  ASSERT_TRUE(runner->WaitReady(20s));
  runner->Close();
  EXPECT_TRUE(Logged("The live-room service exited (code -1)"));
}

// Folders mounted and let go of while the program attaches are put right
// once it has.
TEST_F(RunnerTest, ReconcilesFoldersThatChangedWhileAttaching) {
  const std::string gate = tmp.Sub("attach-now");
  Script(fmt::format(R"({{"attachUntil":"{}"}})", gate));
  Make();
  runner->Want(true);
  for (int i = 0; i < 400 && !base::ReadFile(tmp.Sub("service/health.json")); ++i) std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lk(mu);
    roots = {{"b2", "/h/other", "http://other.fernwick.localhost:7"}};
  }
  ASSERT_TRUE(base::WriteFile(gate, ""));
  ASSERT_TRUE(runner->WaitReady(20s));
  auto reqs = Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(json::Write(reqs[0]["body"]).value_or(""),
            R"({"add":[{"id":"b2","path":"/h/other","url":"http://other.fernwick.localhost:7"}]})");
  EXPECT_EQ(json::Write(reqs[1]["body"]).value_or(""), R"({"remove":["a1"],"deadlineMs":5000})");
}

TEST(Runner, WithoutACommandNothingRuns) {
  Runner r(RunnerOptions{});
  EXPECT_TRUE(r.Inert());
  r.StartControl([] { return size_t{0}; });
  EXPECT_EQ(r.ControlURL(), "");
  r.Want(true);
  EXPECT_EQ(r.State(), "off");
  EXPECT_FALSE(r.WaitReady(1s));
  auto removed = r.RemoveRoot("a1");
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->empty());
}

}  // namespace
}  // namespace fernwick::servicerun
