#include "core/data/recalc/runner.h"

#include <signal.h>
#include <stdlib.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/system/log/logger.h"
#include "core/data/recalc/browser_proc.h"
#include "core/data/recalc/find_browser.h"
#include "core/data/recalc/stale_profiles.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::recalc {
namespace {

using namespace std::chrono_literals;

std::string SourceDir() {
  const char* d = std::getenv("FW_SOURCE_DIR");
  return d ? d : ".";
}

// Polls a condition of the outside world (a file, a process) until it holds
// or 20 s pass.
template <typename F>
bool Eventually(F f) {
  for (int i = 0; i < 2000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

// Ended, reaped or not: an init that reaps late keeps a killed browser as a
// zombie for a while.
bool ProcessGone(int64_t pid) { return pid > 0 && !base::ProcessExists(static_cast<pid_t>(pid)); }

// A runner whose browser is core/data/recalc/testdata/fake_browser.js playing a
// scenario; the fake logs every frame it reads.
class FakeBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = dir_.Sub("browser.sh");
    ASSERT_TRUE(base::WriteFile(script_,
                                "#!/bin/sh\nexec /usr/bin/node " + SourceDir() + "/core/data/recalc/testdata/fake_browser.js " +
                                    dir_.Sub("scenario.json") + " \"$@\"\n",
                                0700));
    auto log = logging::Logger::New(dir_.Sub("core.log"));
    ASSERT_TRUE(log);
    log_ = std::move(*log);
  }
  // Sets the scenario (read by the fake at its start and at each evaluate).
  void Scenario(json::Object o) {
    o.Set("log", dir_.Sub("frames.log"));
    ASSERT_TRUE(base::WriteFile(dir_.Sub("scenario.json"), *json::Write(json::Value(std::move(o)))));
  }
  std::shared_ptr<Runner> Make(std::chrono::milliseconds idle = 60s) {
    return Runner::New({Runner::WithLogger(log_.get()),
                        Runner::WithBrowserFinder([this] { return script_; }), Runner::WithIdleTimeout(idle)});
  }
  // The frames the fake read, in order.
  std::vector<json::Value> Frames() {
    std::vector<json::Value> out;
    for (const auto& line : base::Split(base::ReadFile(dir_.Sub("frames.log")).value_or(""), "\n"))
      if (auto v = json::Read(line); v) out.push_back(*v);
    return out;
  }
  std::vector<json::Value> Frames(std::string_view method) {
    std::vector<json::Value> out;
    for (auto& f : Frames())
      if (f["method"].StringOr("") == method) out.push_back(f);
    return out;
  }
  // The profile folder the fake was started with.
  std::string Profile() {
    for (auto& f : Frames())
      if (const json::Value* argv = f.Find("argv"))
        for (const auto& a : argv->array())
          if (a.string().starts_with("--user-data-dir=")) return a.string().substr(16);
    return "";
  }
  std::string CoreLog() { return base::ReadFile(dir_.Sub("core.log")).value_or(""); }
  static json::Object Evaluate(std::string value) {
    return json::Object{{"evaluate", json::Value(json::Object{{"value", std::move(value)}})}};
  }

  base::ScopedTempDir dir_{"fw-recalc-"};
  std::string script_;
  std::unique_ptr<logging::Logger> log_;
};

constexpr const char* kPage = "http://calc.localhost:5/calc.html?x=1";

TEST_F(FakeBrowser, TheHiddenPageReachesOnlyItsOwnSiteAndItsDialogsAreCounted) {
  json::Object s = Evaluate(R"({"status":"saved","ok":true})");
  json::Array requests;
  for (const char* u : {"http://calc.localhost:5/calc.html?editmode=true", "http://other.example/x.js",
                        "http://calc.localhost:5/_/sync?path=x", "http://calc.localhost:5/%5F/api/calc.html",
                        "http://CALC.localhost:5/_/save/tok", "http://calc.localhost:5/_/meta/tok",
                        "http://calc.localhost:5/_/wispjs/1.32.1/w.js", "https://calc.localhost:5/calc.html",
                        "http://calc.localhost:6/calc.html", "http://calc.localhost:5/_/live-sync/stream"})
    requests.push_back(json::Value(u));
  s.Set("requests", json::Value(std::move(requests)));
  s.Set("dialog", "alert");
  s.Set("popup", true);
  Scenario(std::move(s));
  auto r = Make();
  ASSERT_TRUE(r->Recalculate(base::WithTimeout(base::Background(), 20s), kPage, "0123456789abcdef"));
  // The popup's closing and the way back to about:blank may reach the
  // browser after the run has answered.
  ASSERT_TRUE(Eventually([&] { return !Frames("Target.closeTarget").empty() && Frames("Page.navigate").size() == 2; }));

  // Each request's answer, by request id.
  std::map<std::string, std::string> verdicts;
  for (auto& f : Frames())
    if (f["method"].StringOr("").starts_with("Fetch.") && f["params"].Find("requestId")) {
      std::string v(f["method"].StringOr(""));
      if (const json::Value* why = f["params"].Find("errorReason")) v += ":" + why->string();
      verdicts[std::string(f["params"]["requestId"].StringOr(""))] = v;
    }
  const std::string ok = "Fetch.continueRequest", no = "Fetch.failRequest:BlockedByClient";
  EXPECT_EQ(verdicts, (std::map<std::string, std::string>{{"r0", ok}, {"r1", no}, {"r2", no}, {"r3", no},
                                                          {"r4", ok}, {"r5", ok}, {"r6", ok}, {"r7", no},
                                                          {"r8", no}, {"r9", no}}));
  Stats st = r->GetStats();
  EXPECT_EQ(st.Blocked, 5);  // every refusal but the quiet one of /_/sync
  EXPECT_EQ(st.Dialogs, 1);
  EXPECT_EQ(st.Popups, 1);
  auto dialogs = Frames("Page.handleJavaScriptDialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0]["params"]["accept"].BoolOr(true));
  EXPECT_EQ(Frames("Target.closeTarget").at(0)["params"]["targetId"].StringOr(""), "T2");

  // The page went to its edit-mode address, then back to about:blank.
  auto navs = Frames("Page.navigate");
  ASSERT_EQ(navs.size(), 2u);
  EXPECT_EQ(navs[0]["params"]["url"].StringOr(""), "http://calc.localhost:5/calc.html?editmode=true&x=1");
  EXPECT_EQ(navs[0]["sessionId"].StringOr(""), "S1");
  EXPECT_EQ(navs[1]["params"]["url"].StringOr(""), "about:blank");
  auto eval = Frames("Runtime.evaluate").at(0)["params"];
  EXPECT_NE(eval["expression"].StringOr("").find("\"0123456789abcdef\""), std::string::npos);
  EXPECT_TRUE(eval["awaitPromise"].BoolOr(false));
  EXPECT_TRUE(eval["returnByValue"].BoolOr(false));

  // The setup, in order, and the browser's switches.
  std::vector<std::string> methods;
  for (auto& f : Frames())
    if (f.Find("method")) methods.push_back(std::string(f["method"].StringOr("")));
  ASSERT_GE(methods.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 10),
            (std::vector<std::string>{"Target.setDiscoverTargets", "Browser.setDownloadBehavior",
                                      "Target.createTarget", "Target.attachToTarget", "Page.enable",
                                      "Runtime.enable", "Network.enable", "Network.setExtraHTTPHeaders",
                                      "Fetch.enable", "Page.addScriptToEvaluateOnNewDocument"}));
  auto headers = Frames("Network.setExtraHTTPHeaders").at(0)["params"]["headers"];
  EXPECT_EQ(headers["Wisp-Recalc-Source"].StringOr(""), "hidden");
  EXPECT_EQ(headers["Wisp-Recalc-Secret"].StringOr(""), r->HeaderSecret());
  EXPECT_EQ(r->HeaderSecret().size(), 32u);
  std::vector<std::string> argv;
  for (auto& f : Frames())
    if (const json::Value* a = f.Find("argv"))
      for (const auto& x : a->array()) argv.push_back(x.string());
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv.front(), "--headless=new");
  EXPECT_EQ(argv.back(), "about:blank");
  const bool sandboxless = std::find(argv.begin(), argv.end(), "--no-sandbox") != argv.end();
  EXPECT_EQ(sandboxless, base::RunsAsRoot());
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--remote-debugging-pipe"), argv.end());

  // The browser stays until Close, which ends it and removes its profile.
  const std::string profile = Profile();
  ASSERT_TRUE(profile.find("fernwick-recalc-") != std::string::npos) << profile;
  EXPECT_TRUE(base::IsDir(profile));
  const int64_t pid = r->LastPID();
  EXPECT_FALSE(ProcessGone(pid));
  r->Close();
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_FALSE(base::Exists(profile));
  auto after = r->Recalculate(base::Background(), kPage, "");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().code(), kNoBrowser);
}

TEST_F(FakeBrowser, OutcomesOfThePageKeepTheBrowser) {
  struct Case {
    json::Object scenario;
    std::string_view code;  // "" : success
    std::string log;
  };
  std::vector<Case> cases = {
      {Evaluate(R"({"status":"saved","ok":true})"), "", ""},
      {Evaluate(R"({"status":"saved","ok":false,"msgType":"conflict"})"), kSaveRefused, ""},
      {Evaluate(R"({"status":"saved","ok":false,"code":"not-next-commit"})"), kSaveRefused, ""},
      {Evaluate(R"({"status":"saved","ok":false,"code":"if-match-required"})"), kSaveRefused, ""},
      {Evaluate(R"({"status":"saved","ok":false,"code":"floor","msgType":"error"})"), kPageError,
       "Hidden recalculation save failed: code=floor msgType=error"},
      {Evaluate(R"({"status":"stale-load","servedEtag":"x"})"), kSaveRefused, ""},
      {Evaluate(R"({"status":"no-wisp"})"), kNoBrowser, "Hidden recalculation skipped: status=no-wisp"},
      {Evaluate(R"({"status":"no-save"})"), kNoBrowser, "Hidden recalculation skipped: status=no-save"},
      {Evaluate(R"({"status":"cannot-recalc"})"), kNoBrowser, "Hidden recalculation skipped: status=cannot-recalc"},
      {Evaluate(R"({"status":"odd"})"), kPageError, "Hidden recalculation failed: status=odd"},
      {Evaluate("not json"), kPageError, "Hidden recalculation returned unreadable result"},
      {json::Object{{"evaluate", "exception"}}, kPageError, "Hidden recalculation script exception"},
  };
  auto r = Make();
  int64_t pid = 0;
  for (auto& c : cases) {
    Scenario(c.scenario);
    auto st = r->Recalculate(base::WithTimeout(base::Background(), 20s), kPage, "");
    SCOPED_TRACE(*json::Write(json::Value(c.scenario)));
    if (c.code.empty()) {
      EXPECT_TRUE(st);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().code(), c.code);
    }
    if (!c.log.empty()) {
      EXPECT_NE(CoreLog().find(c.log), std::string::npos);
    }
    if (pid == 0) pid = r->LastPID();
    EXPECT_EQ(r->LastPID(), pid);  // one browser for every row
  }
}

TEST_F(FakeBrowser, TheNextRunWaitsForAboutBlankAndStartsAnotherBrowserWhenItNeverComes) {
  // Slow to reach about:blank, as on a busy machine: the run's answer does
  // not wait for it, and the next run keeps the browser.
  json::Object slow = Evaluate(R"({"status":"saved","ok":true})");
  slow.Set("blankLoad", 1500);
  Scenario(std::move(slow));
  auto r = Make();
  ASSERT_TRUE(r->Recalculate(base::WithTimeout(base::Background(), 20s), kPage, ""));
  const int64_t pid = r->LastPID();
  ASSERT_TRUE(r->Recalculate(base::WithTimeout(base::Background(), 20s), kPage, ""));
  EXPECT_EQ(r->LastPID(), pid);

  // Never there: the run after that starts another browser, and the first
  // one's profile goes with it.
  json::Object never = Evaluate(R"({"status":"saved","ok":true})");
  never.Set("blankLoad", "never");
  Scenario(std::move(never));
  ASSERT_TRUE(r->Recalculate(base::WithTimeout(base::Background(), 20s), kPage, ""));
  EXPECT_EQ(r->LastPID(), pid);
  const std::string first_profile = Profile();
  Scenario(Evaluate(R"({"status":"saved","ok":true})"));
  ASSERT_TRUE(r->Recalculate(base::WithTimeout(base::Background(), 20s), kPage, ""));
  EXPECT_NE(r->LastPID(), pid);
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_FALSE(base::Exists(first_profile));
  EXPECT_NE(CoreLog().find("Hidden browser did not return to about:blank: starting another"), std::string::npos);
}

TEST_F(FakeBrowser, ProtocolFailuresKillTheBrowserAndTheNextRunStartsAnother) {
  auto r = Make();
  // The browser exits while the page runs.
  Scenario(json::Object{{"evaluate", "exit"}});
  auto st = r->Recalculate(base::WithTimeout(base::Background(), 20s), kPage, "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), kPageError);
  EXPECT_NE(CoreLog().find("Hidden recalculation evaluate failed: cdp pipe closed"), std::string::npos);
  const int64_t first = r->LastPID();
  const std::string first_profile = Profile();
  EXPECT_FALSE(base::Exists(first_profile));

  // The navigation is refused.
  ASSERT_TRUE(base::Remove(dir_.Sub("frames.log")));
  Scenario(json::Object{{"failAt", "Page.navigate"}});
  st = r->Recalculate(base::WithTimeout(base::Background(), 20s), kPage, "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), kPageError);
  EXPECT_NE(CoreLog().find("Hidden recalculation navigate failed: cdp Page.navigate: cdp error -32000: Cannot "
                           "Page.navigate"),
            std::string::npos);
  EXPECT_NE(r->LastPID(), first);
  const int64_t second = r->LastPID();
  EXPECT_TRUE(ProcessGone(second));

  // A page that never answers runs out of the caller's time.
  Scenario(json::Object{{"evaluate", "hang"}});
  st = r->Recalculate(base::WithTimeout(base::Background(), 600ms), kPage, "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), kTimeout);
  EXPECT_TRUE(ProcessGone(r->LastPID()));
}

TEST_F(FakeBrowser, AFailedStartupIsLoggedWithTheBrowsersOutputAndLeavesNothing) {
  Scenario(json::Object{{"failAt", "Target.attachToTarget"}, {"stderr", std::string(20000, 'x') + "tail"}});
  auto r = Make();
  auto st = r->Recalculate(base::WithTimeout(base::Background(), 20s), kPage, "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), kNoBrowser);
  const std::string line = "Hidden browser startup failed (cdp Target.attachToTarget: cdp error -32000: Cannot "
                           "Target.attachToTarget): " +
                           std::string(kStderrLimit, 'x') + "\n";
  EXPECT_NE(CoreLog().find(line), std::string::npos);
  EXPECT_FALSE(base::Exists(Profile()));
  EXPECT_TRUE(ProcessGone(r->LastPID()));
}

TEST_F(FakeBrowser, WithoutABrowserOrWithABadAddressNothingStarts) {
  auto none = Runner::New({Runner::WithBrowserFinder([] { return std::string(); })});
  auto st = none->Recalculate(base::Background(), kPage, "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), kNoBrowser);
  EXPECT_EQ(none->LastPID(), 0);
  Scenario(Evaluate(R"({"status":"saved","ok":true})"));
  auto r = Make();
  for (const char* bad : {"https://calc.localhost:5/calc.html", "http:///calc.html", "::nope", "file:///x.html"}) {
    st = r->Recalculate(base::Background(), bad, "");
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().code(), kPageError) << bad;
  }
  EXPECT_EQ(r->LastPID(), 0);
  EXPECT_FALSE(base::Exists(dir_.Sub("frames.log")));
}

TEST_F(FakeBrowser, RunsTakeTurnsAndAWaitingCallerCanRunOutOfTime) {
  Scenario(json::Object{{"evaluate", "hang"}});
  auto r = Make();
  base::Context first_ctx = base::WithCancel(base::Background());
  auto first = std::async(std::launch::async, [&] { return r->Recalculate(first_ctx, kPage, ""); });
  ASSERT_TRUE(Eventually([&] { return !Frames("Runtime.evaluate").empty(); }));
  auto second = r->Recalculate(base::WithTimeout(base::Background(), 100ms), kPage, "");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code(), kTimeout);
  EXPECT_EQ(Frames("Runtime.evaluate").size(), 1u);  // the second never reached the browser
  first_ctx.Cancel();
  auto st = first.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), kTimeout);
}

TEST_F(FakeBrowser, AnIdleBrowserIsEndedAndCloseEndsARun) {
  Scenario(Evaluate(R"({"status":"saved","ok":true})"));
  auto r = Make(200ms);
  ASSERT_TRUE(r->Recalculate(base::WithTimeout(base::Background(), 20s), kPage, ""));
  const int64_t pid = r->LastPID();
  const std::string profile = Profile();
  ASSERT_FALSE(profile.empty());
  EXPECT_TRUE(Eventually([&] { return ProcessGone(pid) && !base::Exists(profile); }));

  // Close while a page runs: the run ends "no browser" and nothing is left.
  ASSERT_TRUE(base::Remove(dir_.Sub("frames.log")));
  Scenario(json::Object{{"evaluate", "hang"}});
  auto run = std::async(std::launch::async, [&] { return r->Recalculate(base::Background(), kPage, ""); });
  ASSERT_TRUE(Eventually([&] { return !Frames("Runtime.evaluate").empty(); }));
  EXPECT_NE(r->LastPID(), pid);
  r->Close();
  auto st = run.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), kNoBrowser);
  EXPECT_TRUE(ProcessGone(r->LastPID()));
  EXPECT_FALSE(base::Exists(Profile()));
}

TEST(Recalc, OriginsOfTheHiddenPage) {
  struct Case {
    const char* url;
    bool allowed, quiet;
  };
  const std::string host = "calc.localhost:5";
  for (const Case& c : std::vector<Case>{
           {"http://calc.localhost:5/notes/a.html", true, false},
           {"HTTP://Calc.Localhost:5/style.css", true, false},
           {"http://calc.localhost:5/_/wispjs/x.js", true, false},
           {"http://calc.localhost:5/_/meta/t", true, false},
           {"http://calc.localhost:5/_/save/t", true, false},
           {"http://calc.localhost:5/_/sync", false, true},
           {"http://calc.localhost:5/_/sync/worker.js", false, true},
           {"http://calc.localhost:5/_/api/calc.html", false, false},
           {"http://calc.localhost:5/%5F/api/calc.html", false, false},
           {"http://calc.localhost:5/_/wispjs/%2E%2E/api/calc.html", false, false},
           {"http://calc.localhost:5/_/recalc/t", false, false},
           {"http://calc.localhost:55/a.html", false, false},
           {"https://calc.localhost:5/a.html", false, false},
           {"ws://calc.localhost:5/a", false, false},
           {"not a url\x7f", false, false},
       }) {
    OriginVerdict v = OriginAllowed(c.url, host);
    EXPECT_EQ(v.allowed, c.allowed) << c.url;
    EXPECT_EQ(v.quiet, c.quiet) << c.url;
  }
  EXPECT_FALSE(OriginAllowed("http://calc.localhost:5/a.html", "").allowed);
}

TEST(Recalc, ScriptBudgetFollowsTheCallersTime) {
  EXPECT_EQ(ScriptBudgetMs(base::Background()), 4000);
  auto near = [](std::chrono::milliseconds left) {
    return ScriptBudgetMs(base::WithTimeout(base::Background(), left));
  };
  EXPECT_GE(near(2s), 1590);
  EXPECT_LE(near(2s), 1600);
  EXPECT_EQ(near(600ms), 500);
  EXPECT_EQ(near(30s), 15000);
}

TEST(Recalc, BrowserDiscoveryAndHeadlessSwitch) {
  base::ScopedTempDir dir("fw-recalc-find-");
  ASSERT_TRUE(base::WriteFile(dir.Sub("plain"), "x", 0600));
  ASSERT_TRUE(base::WriteFile(dir.Sub("chrome"), "#!/bin/sh\n", 0700));
  const char* saved = std::getenv("FERNWICK_RECALC_BROWSER");
  const std::string keep = saved ? saved : "";
  for (auto [value, want] : std::vector<std::pair<std::string, std::string>>{
           {"  None \t", ""}, {"none", ""}, {dir.path(), ""}, {dir.Sub("plain"), ""},
           {dir.Sub("missing"), ""}, {dir.Sub("chrome"), dir.Sub("chrome")}}) {
    ::setenv("FERNWICK_RECALC_BROWSER", value.c_str(), 1);
    EXPECT_EQ(FindBrowser(), want) << value;
  }
  if (saved) ::setenv("FERNWICK_RECALC_BROWSER", keep.c_str(), 1);
  else ::unsetenv("FERNWICK_RECALC_BROWSER");
  EXPECT_EQ(FindInstalledBrowser("plan9"), "");
  EXPECT_EQ(HeadlessFlag("/opt/chrome-headless-shell/chrome-headless-shell"), "--headless");
  EXPECT_EQ(HeadlessFlag("/x/Headless_Shell"), "--headless");
  EXPECT_EQ(HeadlessFlag("/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"), "--headless=new");
  EXPECT_EQ(HeadlessFlag("/usr/bin/chromium"), "--headless=new");
}

TEST(Recalc, TheErrorOutputKeepsItsFirstBytesAndNeverFails) {
  LimitedBuffer b(kStderrLimit);
  EXPECT_EQ(b.Write(std::string(20000, 'a')), 20000u);
  EXPECT_EQ(b.Write("more"), 4u);
  EXPECT_EQ(b.String(), std::string(kStderrLimit, 'a'));
}

TEST(Recalc, KillReapsABrowserWhoseGroupIsAlreadyGone) {
  auto p = BrowserProc::Start("/bin/sh", {"-c", "exit 0"});
  ASSERT_TRUE(p) << p.error().message();
  const int pid = (*p)->pid();
  // Wait for its end without reaping it: the group is gone, the child is a zombie.
  ASSERT_TRUE(Eventually([&] {
    auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    return stat.find(") Z ") != std::string::npos;
  }));
  (*p)->Kill();
  EXPECT_TRUE(ProcessGone(pid));
  auto bad = BrowserProc::Start("/nonexistent/browser", {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("start browser: ")) << bad.error().message();
}

}  // namespace
}  // namespace fernwick::recalc

namespace fernwick::recalc {
namespace {

TEST(RecalcChromium, WarmStartsTheRealBrowserOverThePipe) {
  auto r = Runner::New({Runner::WithIdleTimeout(std::chrono::minutes(5))});
  ASSERT_TRUE(r->Warm(base::WithTimeout(base::Background(), std::chrono::seconds(60))));
  const int64_t pid = r->LastPID();
  EXPECT_GT(pid, 0);
  r->Close();
  EXPECT_TRUE(ProcessGone(pid));
}

}  // namespace
}  // namespace fernwick::recalc

namespace fernwick::recalc {
namespace {

TEST(RecalcProfiles, OnlyProfilesNoBrowserHoldsAreSwept) {
  base::ScopedTempDir tmp("fw-recalc-sweep-");
  const auto now = std::chrono::system_clock::now();
  auto make = [&](const std::string& name, const std::string& lock) {
    ASSERT_TRUE(base::MkdirAll(tmp.Sub(name), 0700));
    ASSERT_TRUE(base::WriteFile(tmp.Sub(name + "/Local State"), "{}"));
    if (!lock.empty()) {
      ASSERT_TRUE(base::Symlink(lock, tmp.Sub(name + "/SingletonLock")));
    }
  };
  make("fernwick-recalc-dead", "host-2147483000");
  make("fernwick-recalc-live", "host-" + std::to_string(::getpid()));
  make("fernwick-recalc-fresh", "");
  make("other-profile", "host-2147483000");
  ASSERT_TRUE(base::WriteFile(tmp.Sub("fernwick-recalc-file"), "x"));
  ASSERT_TRUE(base::Symlink(tmp.Sub("fernwick-recalc-dead"), tmp.Sub("fernwick-recalc-link")));
  EXPECT_EQ(SweepStaleProfiles(tmp.path(), now), 1);
  EXPECT_FALSE(base::Exists(tmp.Sub("fernwick-recalc-dead")));
  for (const char* kept : {"fernwick-recalc-live", "fernwick-recalc-fresh", "other-profile", "fernwick-recalc-file"})
    EXPECT_TRUE(base::Exists(tmp.Sub(kept))) << kept;
  // A profile with no lock counts as left behind once it is a minute old.
  EXPECT_EQ(SweepStaleProfiles(tmp.path(), now + std::chrono::minutes(2)), 1);
  EXPECT_FALSE(base::Exists(tmp.Sub("fernwick-recalc-fresh")));
  EXPECT_TRUE(base::Exists(tmp.Sub("fernwick-recalc-live")));
}

// A killed browser leaves the folder of its singleton socket beside its
// profile: removing the profile takes that folder too, and nothing else its
// link could name.
TEST(RecalcProfiles, RemovingAProfileTakesTheBrowsersSocketFolderOnly) {
  base::ScopedTempDir tmp("fw-recalc-socket-");
  struct Case {
    std::string socket_folder;  // under tmp
    bool removed;
  } cases[] = {
      {"org.chromium.Chromium.a1b2c3", true},
      {"elsewhere/org.chromium.Chromium.d4e5f6", false},  // not beside the profile
      {"my-sockets", false},                               // not a browser's socket folder
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.socket_folder);
    const std::string profile = tmp.Sub("fernwick-recalc-" + std::to_string(n++));
    ASSERT_TRUE(base::MkdirAll(profile, 0700));
    ASSERT_TRUE(base::MkdirAll(tmp.Sub(c.socket_folder), 0700));
    ASSERT_TRUE(base::WriteFile(tmp.Sub(c.socket_folder + "/SingletonCookie"), "x"));
    ASSERT_TRUE(base::Symlink(tmp.Sub(c.socket_folder + "/SingletonSocket"), profile + "/SingletonSocket"));
    RemoveProfile(profile);
    EXPECT_FALSE(base::Exists(profile));
    EXPECT_EQ(base::Exists(tmp.Sub(c.socket_folder)), !c.removed);
  }
  // A socket folder that is a link is not followed.
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("target"), 0700));
  ASSERT_TRUE(base::Symlink(tmp.Sub("target"), tmp.Sub("org.chromium.Chromium.link")));
  const std::string profile = tmp.Sub("fernwick-recalc-link");
  ASSERT_TRUE(base::MkdirAll(profile, 0700));
  ASSERT_TRUE(base::Symlink(tmp.Sub("org.chromium.Chromium.link/SingletonSocket"), profile + "/SingletonSocket"));
  RemoveProfile(profile);
  EXPECT_TRUE(base::Exists(tmp.Sub("target")));
  EXPECT_TRUE(base::Exists(tmp.Sub("org.chromium.Chromium.link")));
}

}  // namespace
}  // namespace fernwick::recalc
