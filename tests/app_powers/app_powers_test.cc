// Window methods and small powers as a running core answers an app's
// window: limits refused "invalid" with their texts, the go-ahead within
// them, the app's own document, the shortcut question answered "never" from
// the desktop app, and the menu-bar run that the running-now list stops.
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/trust/code_identity/codeset.h"
#include "lib/json/writer.h"
#include "tests/fakewindow/control.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kID[] = "0123456789abcdef";

constexpr char kPage[] =
    R"(<!doctype html><html><head><title>Todo</title><script type="text/x-wisp-app">)"
    R"({"window":{"width":800,"height":600},"can":["menu-bar","clipboard","shortcuts","always-on-top","notifications"]})"
    R"(</script></head><body><script>let todo = [];</script></body></html>)"
    "\n";

constexpr char kMenuMessage[] =
    "This menu has more than 24 items, a label longer than 60 characters, or a reserved shortcut (Ctrl+Q, Ctrl+W, "
    "Ctrl+H, Ctrl+M), so shorten the menu or remove that shortcut.";
constexpr char kShortcutMessage[] =
    "Fernwick refused this shortcut because it does not hold two of Ctrl, Alt and Shift (Ctrl with only one key, like "
    "Ctrl+C, is not enough), or uses a shortcut this computer keeps for itself (Ctrl+Alt with F1 to F12), so choose "
    "another combination.";

class AppPowers : public ShellEffects {
 protected:
  // An app from elsewhere whose code was accepted, its window open on its
  // first page load.
  void SetUp() override {
    ShellEffects::SetUp();
    doc_ = Put("Documents/todo.html", kPage);
    const std::string entries = f_.home + "/.local/share/applications";
    fs::create_directories(entries);
    const std::string entry = entries + "/fernwick-pageapp-" + std::string(kID) + ".desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Todo\nX-Fernwick-InstallID=" << kID << "\n"
                         << "X-Fernwick-BundleID=fernwick-pageapp-" << kID << "\n";
    auto code = codeset::Of(kPage);
    ASSERT_TRUE(code);
    fs::create_directories(f_.config_dir + "/apps");
    std::ofstream(f_.config_dir + "/apps/installed-v2.json") << fmt::format(
        R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Todo","documentPath":"{}","launcherPath":"{}",)"
        R"("bundleId":"fernwick-pageapp-{}","loader":1,"installedAt":"2026-01-02T03:04:05Z","owner":"elsewhere",)"
        R"("code":{{"accepted":["{}"]}}}}]}})",
        kID, doc_, entry, kID, code->HashV2);
    f_.extra_env["FERNWICK_APP_WINDOW"] = FAKEWINDOW_JS;
    Start();
    RawAnswer opened = Act("app.open", fmt::format(R"({{"id":"{}"}})", kID));
    ASSERT_EQ(opened.status, 200) << opened.body;
    window_ = FakeWindow::Connect(f_.home, kID);
    ASSERT_TRUE(window_) << "the stand-in window did not open";
    ASSERT_FALSE(window_->LoadPage("1").empty()) << "no served token";
  }
  // Calls power.method with args as the window; the reply.
  json::Value CallNow(const std::string& power, const std::string& method, const std::string& args = "") {
    const std::string id = fmt::format("1.{}", ++calls_);
    window_->Call(id, power, method, args, true);
    return window_->Reply(id);
  }
  static bool GoAhead(const json::Value& r) { return r["ok"].BoolOr(false) && r["native"].BoolOr(false); }
  json::Value Push(const std::string& name) {
    return window_->Find([&](const json::Value& v) {
      return v["type"].StringOr("") == "push" && v["name"].StringOr("") == name;
    });
  }

  std::string doc_;
  std::unique_ptr<FakeWindow> window_;
  int calls_ = 0;
};

TEST_F(AppPowers, LimitsAreRefusedWithTheirTextsAndTheRestGoesAhead) {
  struct Case {
    const char* name;
    std::string power, method, args, message;  // message "" : the go-ahead
  } cases[] = {
      {"a badge of 8 bytes", "app", "setBadge", R"({"text":"12345678"})", ""},
      {"a badge of three 3-byte characters", "app", "setBadge", R"({"text":"\u20ac\u20ac\u20ac"})", "-"},
      {"a title of 200 bytes in spaces", "app", "setTitle", R"({"title":"  )" + std::string(200, 't') + R"(  "})", ""},
      {"a title of 201 bytes", "app", "setTitle", R"({"title":")" + std::string(201, 't') + R"("})", "-"},
      {"a width of 99", "app", "setBounds", R"({"width":99,"height":400})", "-"},
      {"a width of 20001", "app", "setBounds", R"({"width":20001})", "-"},
      {"a fifth menu section", "app", "setMenu",
       R"({"sections":[{"label":"A"},{"label":"B"},{"label":"C"},{"label":"D"},{"label":"E"}]})", kMenuMessage},
      {"Control+K system-wide", "shortcuts", "register", R"({"accelerator":"Control+K"})", kShortcutMessage},
      {"always on top off", "always-on-top", "set", R"({"on":false})", ""},
      {"a notification", "notifications", "show", R"({"title":"Saved","body":"All done"})", ""},
      {"a notification without title", "notifications", "show", R"({"body":"All done"})", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value r = CallNow(c.power, c.method, c.args);
    ASSERT_FALSE(r.IsNull());
    if (c.message.empty()) {
      EXPECT_TRUE(GoAhead(r)) << json::WriteScript(r);
      continue;
    }
    EXPECT_EQ(r["code"].StringOr(""), "invalid") << json::WriteScript(r);
    if (c.message != "-") {
      EXPECT_EQ(r["message"].StringOr(""), c.message);
    }
  }
  json::Value use = CallNow("app", "use");
  EXPECT_EQ(use["value"]["platform"].StringOr(""), "linux") << json::WriteScript(use);
}

TEST_F(AppPowers, TheDocumentIsReadWholeAndAMissingOneIsAnIOError) {
  json::Value read = CallNow("app", "readDocument");
  EXPECT_EQ(read["value"].StringOr(""), kPage) << json::WriteScript(read).substr(0, 300);
  fs::remove(doc_);
  json::Value gone = CallNow("app", "readDocument");
  EXPECT_EQ(gone["code"].StringOr(""), "io_error") << json::WriteScript(gone);
}

TEST_F(AppPowers, NeverOnShortcutsTakesThemFromTheWindow) {
  window_->Call("1.50", "shortcuts", "register", R"({"accelerator":"Ctrl+Shift+K"})", true);
  json::Value q = WaitRequest([](const json::Value& r) { return r["kind"].StringOr("") == "appPower"; });
  ASSERT_FALSE(q.IsNull()) << "no power question";
  EXPECT_EQ(q["power"].StringOr(""), "shortcuts");
  RawAnswer answered = AnswerRequest(q, "never");
  ASSERT_EQ(answered.status, 200) << answered.body;
  EXPECT_EQ(window_->Reply("1.50")["code"].StringOr(""), "never");
  json::Value revoke = Push("revoke");
  ASSERT_FALSE(revoke.IsNull());
  EXPECT_EQ(json::WriteScript(revoke), R"({"type":"push","name":"revoke","powers":["shortcuts"]})");
  // Stored: the next shortcut is refused without asking.
  EXPECT_EQ(CallNow("shortcuts", "register", R"({"accelerator":"Alt+Shift+J"})")["code"].StringOr(""), "never");
}

TEST_F(AppPowers, AKeptMenuBarItemRunsUntilTheRunningNowListStopsIt) {
  ASSERT_TRUE(GoAhead(CallNow("menu-bar", "set", R"({"title":"Todo","keepRunning":true})")));
  std::string run;
  for (int i = 0; i < 400 && run.empty(); ++i) {
    json::Value snap = Snapshot();
    for (const json::Value& item : snap["runningNow"].array()) {
      if (item["kind"].StringOr("") == "menu-bar" && item["appId"].StringOr("") == kID) run = item["id"].StringOr("");
    }
    if (run.empty()) usleep(50000);
  }
  ASSERT_FALSE(run.empty()) << "no menu-bar run in the snapshot";
  RawAnswer stopped = Act("app.stop", fmt::format(R"({{"id":"{}","run":"{}"}})", kID, run));
  ASSERT_EQ(stopped.status, 200) << stopped.body;
  json::Value quit = Push("quit");
  ASSERT_FALSE(quit.IsNull());
  EXPECT_EQ(json::WriteScript(quit), R"({"type":"push","name":"quit"})");
  // Removing the item ends the run.
  ASSERT_TRUE(GoAhead(CallNow("menu-bar", "remove")));
  bool ended = false;
  for (int i = 0; i < 400 && !ended; ++i) {
    ended = Snapshot()["runningNow"].array().empty();
    if (!ended) usleep(50000);
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace fernwick::testing
