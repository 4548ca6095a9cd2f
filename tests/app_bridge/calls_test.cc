// Calls of an app's window through the stand-in window: only calls of the
// current page load are answered, at most 16 are in flight, a new load
// stops the calls of the one before, and with apps switched off only the
// window's own methods still work.
#include <fmt/format.h>

#include "lib/json/writer.h"
#include "tests/app_bridge/bridge_fixture.h"

namespace fernwick::testing {
namespace {

constexpr char kBusy[] =
    "Too many calls are running at once or another Ask AI request is still in flight, so wait for the current call "
    "to finish before starting another.";

bool Replied(FakeWindow& w, const std::string& id) {
  return !w.Reply(id, std::chrono::milliseconds(300)).IsNull();
}

TEST_F(AppBridge, OnlyCallsOfTheCurrentLoadAreAnswered) {
  Seed("yours", BridgePage(R"(["clipboard"])", "let n = 1;"));
  ASSERT_TRUE(StartAndOpen());
  win_->Call("1.1", "app", "getBounds");  // before any page
  ASSERT_FALSE(win_->LoadPage("3").empty()) << "the page came without its served token";
  win_->Call("2.9", "app", "getBounds");
  win_->Call("37", "app", "getBounds");
  win_->Call("3.7", "app", "getBounds");
  json::Value r = win_->Reply("3.7");
  EXPECT_TRUE(r["ok"].BoolOr(false)) << json::WriteScript(r);
  EXPECT_TRUE(r["native"].BoolOr(false)) << json::WriteScript(r);
  for (const char* id : {"1.1", "2.9", "37"}) EXPECT_FALSE(Replied(*win_, id)) << id;
}

TEST_F(AppBridge, TheSeventeenthCallIsBusyAndANewLoadStopsTheRest) {
  // An app from elsewhere asks before it reads the clipboard: each call
  // waits for the person.
  Seed("elsewhere", BridgePage(R"(["clipboard"])", "let n = 1;"));
  ASSERT_TRUE(StartAndOpen());
  ASSERT_FALSE(win_->LoadPage("1").empty());
  for (int i = 0; i < 16; ++i) win_->Call(fmt::format("1.{}", i), "clipboard", "readText");
  ASSERT_FALSE(Question("appPower").IsNull());
  win_->Call("1.16", "clipboard", "readText");
  json::Value busy = win_->Reply("1.16");
  EXPECT_EQ(json::WriteScript(busy),
            fmt::format(R"({{"type":"reply","id":"1.16","code":"busy","message":"{}"}})", kBusy));
  // The next page load ends every call of this one.
  ASSERT_FALSE(win_->LoadPage("2").empty());
  for (int i = 0; i < 16; ++i) {
    json::Value r = win_->Reply(fmt::format("1.{}", i));
    EXPECT_EQ(r["code"].StringOr(""), "stopped") << i << " " << json::WriteScript(r);
  }
}

TEST_F(AppBridge, WithAppsOffOnlyTheWindowsOwnMethodsWork) {
  Seed("yours", BridgePage(R"(["clipboard","files"])", "let n = 1;"));
  ASSERT_TRUE(StartAndOpen());
  ASSERT_FALSE(win_->LoadPage("1").empty());
  ASSERT_EQ(Act("prefs.set", R"({"key":"pageApps","value":false})").status, 200);
  // The window is asked to close (this one stays: it ignores the ask).
  EXPECT_FALSE(win_->Find([](const json::Value& l) {
                      return l["type"].StringOr("") == "push" && l["name"].StringOr("") == "quit";
                    }).IsNull());
  win_->Call("1.1", "files", "list");
  EXPECT_EQ(json::WriteScript(win_->Reply("1.1")),
            R"({"type":"reply","id":"1.1","code":"unavailable","message":"HTML file apps are turned off in Fernwick )"
            R"(Settings, so this call was refused. It will work again once they are turned back on, so fall back )"
            R"(cleanly."})");
  win_->Call("1.2", "app", "getBounds");
  EXPECT_TRUE(win_->Reply("1.2")["native"].BoolOr(false));
  win_->Call("1.3", "app", "use");
  json::Value use = win_->Reply("1.3");
  EXPECT_EQ(use["value"]["platform"].StringOr(""), "linux") << json::WriteScript(use);
  EXPECT_EQ(use["value"]["document"]["name"].StringOr(""), "tally.html");
}

}  // namespace
}  // namespace fernwick::testing
