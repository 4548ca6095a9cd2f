// New App through the desktop app's actions, with the agent in test mode
// (its answer is "mock answer: " and the sentence): the file cut from the
// answer, its name from its title, one run at a time, stopping a run, the
// failure notice, and the notice when no agent is installed.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/trust/tiers/store.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kFolder[] = "d4d4d4d4d4d4d4d4";
constexpr char kPage[] =
    "<!DOCTYPE html><html lang=en autosave><head><title>Daily Water Log!</title></head>"
    "<body><p>0 glasses</p></body></html>";

class NewApp : public ShellEffects {
 protected:
  void StartWith(bool mock) {
    if (mock) f_.extra_env["MOCK_MODEL"] = "1";
    // The login shell's PATH holds no agent.
    const std::string shell = f_.root + "/login-shell";
    std::ofstream(shell) << "#!/bin/sh\nprintf %s /usr/bin:/bin\n";
    fs::permissions(shell, fs::perms::owner_all);
    f_.extra_env["SHELL"] = shell;
    apps_ = Folder("apps");
    Start(fmt::format(R"("workspaceFolders":[{}])", Entry(kFolder, apps_)));
  }
  RawAnswer New(const std::string& prompt) {
    return Act("app.new", fmt::format(R"({{"prompt":{},"folder":"{}"}})", json::WriteScript(json::Value(prompt)),
                                      kFolder));
  }
  json::Value Snapshot() { return JSON(app_->Call("GET", "/shell/v1/snapshot").body); }
  // Waits until the snapshot shows no run.
  bool RunEnded() {
    for (int i = 0; i < 400; ++i) {
      if (!Snapshot().Find("newApp")) return true;
      usleep(50000);
    }
    return false;
  }
  std::string MineHow(const std::string& path) {
    auto store = tier::Store::Open(f_.config_dir + "/trust");
    if (!store) return "<no store>";
    auto [rec, found] = store->PathTrust(path);
    return found ? rec.how : "";
  }
  std::string apps_;
};

TEST_F(NewApp, ASentenceBecomesANamedFileThatOpens) {
  StartWith(true);
  const std::string answer = std::string("Sure!\n") + kPage + "\nThat is all.";
  RawAnswer made = New(answer);
  ASSERT_EQ(made.status, 200) << made.body;
  std::string opened = NextEvent("openURL")["detail"].string();
  // The folder is trusted, so served: the file opens at the folder's address.
  EXPECT_EQ(opened, fmt::format("http://apps.fernwick.localhost:{}/daily-water-log.fernwick", app_->port));
  EXPECT_EQ(base::ReadFile(apps_ + "/daily-water-log.fernwick").value_or(""), std::string(kPage) + "\n");
  EXPECT_EQ(MineHow(apps_ + "/daily-water-log.fernwick"), "created");
  ASSERT_TRUE(RunEnded());

  ASSERT_EQ(New(answer).status, 200);
  opened = NextEvent("openURL")["detail"].string();
  EXPECT_EQ(opened, fmt::format("http://apps.fernwick.localhost:{}/daily-water-log-2.fernwick", app_->port));
  EXPECT_EQ(base::ReadFile(apps_ + "/daily-water-log-2.fernwick").value_or(""), std::string(kPage) + "\n");
}

TEST_F(NewApp, OneRunAtATimeAndAStoppedRunSaysNothing) {
  StartWith(true);
  ASSERT_EQ(New("  a clock [mock:hang]  ").status, 200);
  json::Value snap = Snapshot();
  ASSERT_TRUE(snap.Find("newApp")) << json::WriteScript(snap);
  EXPECT_EQ(snap["newApp"]["sentence"].string(), "a clock [mock:hang]");
  EXPECT_TRUE(snap["newApp"]["started"].string().ends_with("Z"));

  json::Value busy = Refused(New("a timer"));
  EXPECT_EQ(busy["code"].string(), "not-allowed-now");

  ASSERT_EQ(Act("app.newStop", "{}").status, 200);
  ASSERT_TRUE(RunEnded());

  // A run that fails by itself (the answer holds no page) tells the
  // person; the stopped one told nothing before it.
  ASSERT_EQ(New("a timer").status, 200);
  json::Value notice = NextEvent("notice");
  EXPECT_EQ(notice["kind"].string(), "newAppFailed");
  EXPECT_EQ(notice["name"].string(), "a timer");
  EXPECT_TRUE(notice["id"].string().starts_with("new-app-failed-")) << notice["id"].string();
  EXPECT_EQ(notice["id"].string().size(), 23u);
  EXPECT_TRUE(LogHas("New App did not make a file: the answer held no HTML file"));
  ASSERT_TRUE(RunEnded());
  EXPECT_TRUE(fs::is_empty(apps_));
}

TEST_F(NewApp, SentencesAreCheckedAndWithoutAnAgentTheShellsAreTold) {
  StartWith(false);
  json::Value long_one = Refused(New(std::string(501, 'a')));
  EXPECT_EQ(long_one["code"].string(), "bad-arguments");
  EXPECT_EQ(long_one["field"].string(), "prompt");

  RawAnswer told = New("a clock");
  EXPECT_EQ(told.status, 200) << told.body;
  json::Value snap = Snapshot();
  EXPECT_EQ(snap["notice"].string(), "new-app-no-engine") << json::WriteScript(snap);
  EXPECT_FALSE(snap.Find("newApp"));
  EXPECT_TRUE(fs::is_empty(apps_));
}

}  // namespace
}  // namespace fernwick::testing
