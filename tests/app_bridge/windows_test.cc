// App windows closed and opened again through the stand-in window: when
// what an app may do changes, across a restart for a new port, a window
// program that cannot show a window, and a window that stays open after
// apps were turned off.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"
#include "tests/app_bridge/bridge_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool IsQuit(const json::Value& l) { return l["type"].StringOr("") == "push" && l["name"].StringOr("") == "quit"; }

class AppWindows : public AppBridge {
 protected:
  std::string PortFile() { return f_.home + "/fakewindow-" + kAppID + ".port"; }
  // How many windows the core started and answered with a launch so far.
  size_t Launches() {
    size_t n = 0;
    for (const std::string& line : FileLines(f_.home + "/fakewindow.jsonl"))
      if (base::Contains(line, R"("answer":"{\"type\":\"launch\")")) ++n;
    return n;
  }
};

TEST_F(AppWindows, TheDangerSwitchOpensTheWindowOfAnAppFromElsewhereAgain) {
  fs::create_directories(f_.home);
  std::ofstream(f_.home + "/fakewindow-quits");  // this window closes when asked
  Seed("elsewhere", BridgePage(R"(["clipboard"])", "let n = 1;"));
  ASSERT_TRUE(StartAndOpen());
  ASSERT_EQ(Launches(), 1u);
  fs::remove(PortFile());
  ASSERT_EQ(Act("apps.setDanger", R"({"on":true})").status, 200);
  EXPECT_FALSE(win_->Find(IsQuit).IsNull());
  std::unique_ptr<FakeWindow> again = FakeWindow::Connect(f_.home, kAppID);
  ASSERT_TRUE(again) << app_->Stderr();
  EXPECT_EQ(Launches(), 2u);
}

TEST_F(AppWindows, AWindowEndedForANewPortOpensAgainInTheNextCore) {
  Seed("yours", BridgePage(R"(["clipboard"])", "let n = 1;"));
  ASSERT_TRUE(StartAndOpen());
  const std::string list = f_.config_dir + "/app-windows-reopen.json";
  RawAnswer moved = Act("host.setPort", fmt::format(R"({{"port":{}}})", FreePort()));
  ASSERT_EQ(moved.status, 200) << moved.body;
  ASSERT_EQ(app_->Wait(40s), 75) << app_->Stderr();
  // The window closed when its channel did, so it is listed.
  EXPECT_EQ(base::ReadFile(list).value_or(""), R"(["0123456789abcdef"])");
  struct stat st {};
  ASSERT_EQ(::stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  win_.reset();
  events_.reset();
  app_.reset();
  fs::remove(PortFile());
  Start();
  win_ = FakeWindow::Connect(f_.home, kAppID);
  ASSERT_TRUE(win_) << app_->Stderr();
  EXPECT_EQ(Launches(), 2u);
  EXPECT_FALSE(fs::exists(list));
}

TEST_F(AppWindows, AWindowProgramThatHasNoWindowTellsThePersonWhy) {
  const std::string notices = RecordNotices(f_);
  const std::string script = f_.root + "/no-window.sh";
  std::ofstream(script) << "#!/bin/sh\nread secret\nexit 3\n";
  fs::permissions(script, fs::perms::owner_all);
  f_.extra_env["FERNWICK_APP_WINDOW"] = script;
  Seed("yours", BridgePage(R"(["clipboard"])", "let n = 1;"));
  Start();
  ASSERT_EQ(Act("app.open", fmt::format(R"({{"id":"{}"}})", kAppID)).status, 200);
  ASSERT_TRUE(Eventually([&] { return base::Contains(base::ReadFile(notices).value_or(""), "HTML file app again."); }))
      << app_->Stderr();
  const std::string shown = base::ReadFile(notices).value_or("");
  EXPECT_TRUE(base::Contains(shown, "Fernwick can't open this HTML file app\n")) << shown;
  EXPECT_TRUE(base::Contains(shown, "This copy of Fernwick has no window program for HTML file apps on this computer. "
                                    "App windows come with the Fernwick desktop app, so install it, then quit and "
                                    "reopen Fernwick and open this HTML file app again."))
      << shown;
}

TEST_F(AppWindows, AWindowsLinksReachTheBrowserAndItsDocumentIsShownInTheFileManager) {
  const std::string log = f_.root + "/open.log";
  f_.extra_env["FERNWICK_OPEN_LOG"] = log;
  Seed("yours", BridgePage(R"(["clipboard"])", "let n = 1;"));
  ASSERT_TRUE(StartAndOpen());
  win_->Send(R"({"type":"open","url":"file:///etc/passwd"})");
  win_->Send(R"x({"type":"open","url":"javascript:alert(1)"})x");
  win_->Send(R"({"type":"open","url":"HTTPS://example.com/a"})");
  win_->Send(R"({"type":"reveal"})");
  ASSERT_TRUE(Eventually([&] { return FileLines(log).size() >= 2; })) << app_->Stderr();
  EXPECT_EQ(FileLines(log), (std::vector<std::string>{"HTTPS://example.com/a", "reveal " + doc_}));
}

TEST_F(AppWindows, ARenamedDocumentIsFollowedAndItsWindowToldWhereItsPageIsNow) {
  Seed("yours", BridgePage(R"(["clipboard"])", "let n = 1;"));
  ASSERT_TRUE(StartAndOpen());
  ASSERT_FALSE(win_->LoadPage("1").empty());
  const std::string to = f_.home + "/notes/renamed.html";
  fs::rename(doc_, to);
  json::Value moved = win_->Find([](const json::Value& l) { return l["type"].StringOr("") == "moved"; });
  ASSERT_FALSE(moved.IsNull()) << app_->Stderr();
  EXPECT_EQ(moved["file"].StringOr(""), to);
  EXPECT_EQ(moved["path"].StringOr(""), "/notes/renamed.html") << json::WriteScript(moved);
  EXPECT_EQ(StoredRecord()["documentPath"].StringOr(""), to);
  // The page loads at its new place.
  EXPECT_FALSE(win_->LoadPage("2").empty());
}

// The whole wait of a window that ignores the ask to close: a minute.
TEST_F(AppWindows, AWindowThatStaysOpenAfterAppsAreTurnedOffIsLoggedAndItsCommandsEnd) {
  Seed("yours", BridgePage(R"(["full-access"])", "let n = 1;"));
  ASSERT_TRUE(StartAndOpen());
  ASSERT_FALSE(win_->LoadPage("1").empty());
  win_->Call("1.1", "full-access", "run", R"({"command":"sh","args":["-c","echo up; exec sleep 300"],"stream":true})");
  ASSERT_EQ(AnswerRequest(Question("appFullAccess"), "allow").status, 200);
  ASSERT_FALSE(win_->Find([](const json::Value& v) {
                     return v["type"].StringOr("") == "event" && v["id"].StringOr("") == "1.1";
                   }).IsNull());
  const auto off = std::chrono::steady_clock::now();
  ASSERT_EQ(Act("prefs.set", R"({"key":"pageApps","value":false})").status, 200);
  EXPECT_FALSE(win_->Find(IsQuit).IsNull());
  json::Value ended = win_->Reply("1.1", 120s);
  EXPECT_EQ(ended["value"]["end"].StringOr(""), "apps-off") << json::WriteScript(ended);
  EXPECT_GE(std::chrono::steady_clock::now() - off, 59s);
  EXPECT_TRUE(LogHas("HTML file apps: Tally stayed open after apps were turned off")) << app_->Stderr();
}

}  // namespace
}  // namespace fernwick::testing
