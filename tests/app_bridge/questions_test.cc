// Checks and questions of an app's window through the stand-in window: a
// load not matched to a serving, changed code approved or denied through
// the snapshot's "appCodeChange" question, one question for two calls of
// one power, and a new question while 16 wait.
#include <fmt/format.h>

#include <filesystem>
#include <thread>

#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"
#include "lib/json/writer.h"
#include "tests/app_bridge/bridge_fixture.h"

namespace fernwick::testing {
namespace {

const std::string kOld = BridgePage(R"(["clipboard"])", "let n = 1;");
const std::string kNew = BridgePage(R"(["clipboard"])", "let n = 2;");

TEST_F(AppBridge, ALoadWithoutServedTokenGetsCodeChangedAndOneReload) {
  Seed("yours", kOld);
  ASSERT_TRUE(StartAndOpen());
  win_->Page("1", "");
  win_->Call("1.1", "clipboard", "writeText", R"({"text":"a"})");
  win_->Call("1.2", "clipboard", "writeText", R"({"text":"b"})");
  EXPECT_EQ(win_->Reply("1.1")["code"].StringOr(""), "code_changed");
  EXPECT_EQ(win_->Reply("1.2")["code"].StringOr(""), "code_changed");
  EXPECT_EQ(Reloads(), 1u);
  // Loaded as the window does, the same call goes ahead.
  ASSERT_FALSE(win_->LoadPage("2").empty());
  win_->Call("2.1", "clipboard", "writeText", R"({"text":"c"})");
  EXPECT_TRUE(win_->Reply("2.1")["native"].BoolOr(false));
}

TEST_F(AppBridge, ChangedCodeIsApprovedInTheSnapshotAndTheWindowOnItGoesOn) {
  Seed("elsewhere", kNew, CodeOf(kOld), CodeOf(kNew));
  ASSERT_TRUE(StartAndOpen());
  ASSERT_FALSE(win_->LoadPage("1").empty());
  win_->Call("1.1", "clipboard", "readText");
  json::Value q = Question("appCodeChange");
  ASSERT_FALSE(q.IsNull());
  EXPECT_EQ(q["detail"].StringOr(""), "Tally") << json::WriteScript(q);
  ASSERT_EQ(AnswerRequest(q, "allow").status, 200);
  // The accepted code still needs the power itself.
  json::Value power = Question("appPower");
  ASSERT_FALSE(power.IsNull());
  ASSERT_EQ(AnswerRequest(power, "allow").status, 200);
  EXPECT_TRUE(win_->Reply("1.1")["native"].BoolOr(false));
  json::Value rec = StoredRecord();
  EXPECT_FALSE(rec["code"].object().Contains("pending")) << json::WriteScript(rec);
  EXPECT_EQ(Reloads(), 0u);
  const std::string activity = base::ReadFile(f_.config_dir + "/apps/" + kAppID + "/activity.jsonl").value_or("");
  EXPECT_NE(activity.find(R"("kind":"code-change")"), std::string::npos) << activity;
}

TEST_F(AppBridge, ApprovingCodeTheWindowDoesNotRunReloadsIt) {
  // The person's own app in a folder marked shared: code changed outside
  // the core waits for approval.
  Seed("yours", kOld);
  const std::string notes = f_.home + "/notes";
  ASSERT_TRUE(StartAndOpen(fmt::format(
      R"("sharedFolders":[{{"path":"{}","identity":"{}","service":"Dropbox","on":true,"at":"2026-01-02T03:04:05Z"}}])",
      notes, platform::DirIdentity(notes))));
  ASSERT_FALSE(win_->LoadPage("1").empty());
  // The document changes on disk while the window runs the old code.
  Put("notes/tally.html", kNew);
  win_->Call("1.1", "clipboard", "readText", "", true);
  json::Value q = Question("appCodeChange");
  ASSERT_FALSE(q.IsNull());
  EXPECT_EQ(StoredRecord()["code"]["pending"].StringOr(""), CodeOf(kNew)) << "the edit was recorded first";
  ASSERT_EQ(AnswerRequest(q, "allow").status, 200);
  EXPECT_EQ(win_->Reply("1.1")["code"].StringOr(""), "code_changed");
  EXPECT_EQ(Reloads(), 1u);
  json::Value rec = StoredRecord();
  EXPECT_FALSE(rec["code"].object().Contains("pending")) << json::WriteScript(rec);
  // Reloaded into the approved code, the window goes on.
  ASSERT_FALSE(win_->LoadPage("2").empty());
  win_->Call("2.1", "clipboard", "readText");
  EXPECT_TRUE(win_->Reply("2.1")["native"].BoolOr(false));
}

TEST_F(AppBridge, DenyIsDismissedAndQuietForCallsThePageMakesByItself) {
  Seed("elsewhere", kNew, CodeOf(kOld), CodeOf(kNew));
  ASSERT_TRUE(StartAndOpen());
  ASSERT_FALSE(win_->LoadPage("1").empty());
  win_->Call("1.1", "clipboard", "readText");
  json::Value q = Question("appCodeChange");
  ASSERT_FALSE(q.IsNull());
  ASSERT_EQ(AnswerRequest(q, "deny").status, 200);
  EXPECT_EQ(win_->Reply("1.1")["code"].StringOr(""), "dismissed");
  // By itself the page is refused at once, nothing asked.
  win_->Call("1.2", "clipboard", "readText");
  json::Value quiet = win_->Reply("1.2");
  EXPECT_EQ(quiet["code"].StringOr(""), "dismissed");
  EXPECT_EQ(quiet["message"].StringOr(""),
            "The person chose Not Now. Requests the page makes by itself are refused for one minute without asking, "
            "while a request started by a click or key press asks again.");
  EXPECT_EQ(Snapshot()["requests"].array().size(), 0u);
  // A click asks again.
  win_->Call("1.3", "clipboard", "readText", "", true);
  EXPECT_FALSE(Question("appCodeChange").IsNull());
}

TEST_F(AppBridge, TwoCallsOfOneWindowForOnePowerRaiseOneQuestion) {
  Seed("elsewhere", kOld);
  ASSERT_TRUE(StartAndOpen());
  ASSERT_FALSE(win_->LoadPage("1").empty());
  win_->Call("1.1", "clipboard", "readText");
  win_->Call("1.2", "clipboard", "readText");
  json::Value q = Question("appPower");
  ASSERT_FALSE(q.IsNull());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Snapshot()["requests"].array().size(), 1u);
  ASSERT_EQ(AnswerRequest(q, "allow").status, 200);
  EXPECT_TRUE(win_->Reply("1.1")["native"].BoolOr(false));
  EXPECT_TRUE(win_->Reply("1.2")["native"].BoolOr(false));
}

TEST_F(AppBridge, WithSixteenQuestionsWaitingANewOneIsDismissedUnshown) {
  Seed("elsewhere", kOld);
  ASSERT_TRUE(StartAndOpen());
  ASSERT_FALSE(win_->LoadPage("1").empty());
  // Sixteen installs wait for the person.
  for (int i = 0; i < 16; ++i) {
    const std::string path = Put(fmt::format("docs/page{}.html", i), BridgePage("[]", fmt::format("let p = {};", i)));
    ASSERT_EQ(Act("app.install", fmt::format(R"({{"path":"{}"}})", path)).status, 200);
  }
  ASSERT_TRUE(Eventually([&] { return Snapshot()["requests"].array().size() == 16; }));
  win_->Call("1.1", "clipboard", "readText", "", true);
  EXPECT_EQ(win_->Reply("1.1")["code"].StringOr(""), "dismissed");
  const json::Value snap = Snapshot();
  for (const json::Value& r : snap["requests"].array()) {
    EXPECT_EQ(r["kind"].StringOr(""), std::string_view("installApp")) << json::WriteScript(r);
  }
}

}  // namespace
}  // namespace fernwick::testing
