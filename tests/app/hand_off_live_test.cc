// A later launch of the desktop app hands over to the copy that runs, over
// the session bus: its files reach the running copy's core and browser, a
// launch without files reopens it, another user's hand-off is refused, and
// an older copy that runs its core itself is asked to quit first, with the
// alert when it stays.
#include <chrono>

#include "tests/app/app_fixture.h"

namespace fernwick::testing {
namespace {

class LiveHandOff : public LiveAppEntry {
 protected:
  // The responder (a stand-in running copy) in a folder of its own, with a
  // "fernwick" beside it when withCore.
  std::unique_ptr<HostProcess> StartCopy(bool withCore, std::vector<std::string> args) {
    const std::string dir = folders.root + (withCore ? "/copy" : "/legacy");
    fs::create_directories(dir);
    fs::copy_file(FERNWICK_HANDOFF_RESPONDER_BIN, dir + "/fernwick-app", fs::copy_options::overwrite_existing);
    if (withCore) WriteScript(dir + "/fernwick", "exit 0\n");
    copyFolders.program = dir + "/fernwick-app";
    copyFolders.extra_env = folders.extra_env;
    auto p = HostProcess::Start(copyFolders, std::move(args));
    EXPECT_TRUE(p->WaitForLine("ready")) << fmt::format("{}", fmt::join(p->Lines(), "\n"));
    return p;
  }
  HostFolders copyFolders;
};

TEST_F(LiveHandOff, ALaterLaunchGivesItsFilesToTheRunningCopyAndEnds) {
  Go();
  auto first = HostProcess::Start(folders, {});
  WaitForState("running", [](const json::Value& v) { return !Str(v, "epoch").empty(); });

  const std::string doc = home + "/b.html";
  std::ofstream(doc) << "<!doctype html><title>b</title><p>b";
  auto second = RunFernwick(folders, {doc});
  EXPECT_EQ(second.code, 0);
  EXPECT_NE(second.err.find("Fernwick: another copy of Fernwick runs\n"), std::string::npos) << second.err;
  // The first copy opens it through its core: its address reaches the browser.
  EXPECT_TRUE(Until([&] { return RE2::PartialMatch(Read(opens), R"(http://[^\s]*b\.html)"); })) << Read(opens);
  EXPECT_EQ(Count(Read(trace), R"("type":"file\.open")"), 1u) << Read(trace);
  EXPECT_NE(Read(trace).find(doc), std::string::npos) << Read(trace);

  // Without files: the running copy reopens.
  EXPECT_EQ(RunFernwick(folders, {}).code, 0);
  EXPECT_TRUE(Until([&] { return Count(Read(trace), "(?m)^reopen$") == 1; })) << Read(trace);

  // A copy of the app elsewhere over the same home hands over as well.
  const std::string elsewhere = folders.root + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::copy_file(app + "/fernwick-app", elsewhere + "/fernwick-app");
  fs::copy_file(app + "/fernwick", elsewhere + "/fernwick");
  const std::string program = folders.program;
  folders.program = elsewhere + "/fernwick-app";
  const std::string other = home + "/c.html";
  std::ofstream(other) << "<!doctype html><title>c</title><p>c";
  EXPECT_EQ(RunFernwick(folders, {other}).code, 0);
  EXPECT_TRUE(Until([&] { return RE2::PartialMatch(Read(opens), R"(http://[^\s]*c\.html)"); })) << Read(opens);
  folders.program = program;
  EXPECT_EQ(first->Stop(SIGTERM), 0);
}

TEST_F(LiveHandOff, AnotherUsersHandOffIsRefused) {
  auto copy = StartCopy(true, {"--uid", std::to_string(::getuid() + 1)});
  const std::string doc = folders.root + "/b.html";
  std::ofstream(doc) << "x";
  auto second = RunFernwick(folders, {doc});
  EXPECT_EQ(second.code, 0);
  EXPECT_NE(second.err.find("did not take the hand-off"), std::string::npos) << second.err;
  EXPECT_TRUE(copy->WaitForLine("a hand-off from another user (uid")) << fmt::format("{}", fmt::join(copy->Lines(), "\n"));
  EXPECT_EQ(copy->Stop(SIGTERM), 0);
  for (const auto& line : copy->Lines()) EXPECT_FALSE(line.starts_with("open")) << line;
}

TEST_F(LiveHandOff, AnOlderCopyThatQuitsMakesWayForThisOne) {
  auto legacy = StartCopy(false, {"--lock", home + "/c/fernwick/lock"});
  Go();
  auto p = HostProcess::Start(folders, {});
  EXPECT_EQ(legacy->Wait(), 0);  // it ended on the app's SIGTERM
  WaitForState("running", [](const json::Value& v) { return !Str(v, "epoch").empty(); });
  EXPECT_EQ(p->Stop(SIGTERM), 0);
}

TEST_F(LiveHandOff, AnOlderCopyThatStaysGetsTheAlert) {
  auto legacy = StartCopy(false, {"--ignore-term", "--lock", home + "/c/fernwick/lock"});
  const auto start = std::chrono::steady_clock::now();
  auto p = HostProcess::Start(folders, {});
  ASSERT_TRUE(Until([&] { return Read(trace).find("alert ") != std::string::npos; })) << Read(trace);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
  EXPECT_EQ(Read(trace),
            R"(alert {"buttons":[{"destructive":false,"key":"return","title":"OK"}],)"
            R"("message":"Quit the older Fernwick in the tray, then open this one again.",)"
            R"("operation":"legacyStillRunning","title":"Fernwick is already running"})"
            "\n");
  EXPECT_FALSE(fs::exists(home + "/candidate-state.json"));  // nothing of this copy started
  EXPECT_EQ(p->Stop(SIGTERM), 0);
  EXPECT_EQ(legacy->Stop(SIGKILL), -1);
}

}  // namespace
}  // namespace fernwick::testing
