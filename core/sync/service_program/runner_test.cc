#include "core/sync/service_program/runner.h"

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

// A program that does not attach is killed at the limit and not started
// again while it stays wanted; wanted anew, it starts.
TEST_F(RunnerTest, AProgramThatEndsIsNotStartedAgainUntilWantedAnew) {
  opts.attach_limit = 500ms;  // the stand-in never attaches: this limit always passes
  Make();
  Script(R"({"attach":""})");
  runner->Want(true);
  EXPECT_FALSE(runner->WaitReady(20s));
  EXPECT_TRUE(Logged("The live-room service did not attach: attach: timeout: the service printed no ATTACHED line "
                     "within 500ms; no stderr output"));
  EXPECT_EQ(runner->State(), "off");
  EXPECT_EQ(Peer(), "");
  runner->Want(true);
  EXPECT_EQ(runner->State(), "off");

  Script("{}");
  runner->Want(false);
  runner->Want(true);
  EXPECT_TRUE(runner->WaitReady(20s));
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
