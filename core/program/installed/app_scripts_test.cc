#include "core/program/installed/app_scripts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>

#include "core/carried/app_scripts/script_cache.h"
#include "core/history/versions/store.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_site.h"
#include "core/program/installed/install_app.h"
#include "core/program/installed/install_fixture_testing.h"
#include "core/program/script_fixes/script_host_testing.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/egress/egress.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"

namespace fernwick::installed {
namespace {

using namespace std::chrono_literals;

// An installed app whose page loads one script from an https host on
// 127.0.0.1 (admitted by the fetch check for these tests), a clock the
// test moves, and the notifications the core shows.
class AppScriptsTest : public testing::InstallAppTest {
 protected:
  void SetUp() override {
    InstallAppTest::SetUp();
    if (HasFatalFailure()) return;
    host_dir = root + "/host";
    std::filesystem::create_directories(host_dir);
    auto h = scriptfix::testing::ScriptHost::Start(host_dir, "127.0.0.1");
    ASSERT_TRUE(h) << h.error().message();
    host = std::move(*h);
    ::setenv("SSL_CERT_FILE", host->ca_file().c_str(), 1);
    egress::SetAddressCheckForTest([](const egress::Address&) { return true; });
    egress::SetInterfaceAddressesForTest([] { return std::set<egress::Address>{}; });
    rt.notify = [this](const std::string& title, const std::string& body) {
      std::lock_guard lk(mu);
      shown.push_back(title + ": " + body);
      return base::Ok();
    };
    SetScriptCheckClock(a, [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(now_s.load())); });
    script = host->URL("/x@1.2.3/x.js");
    ASSERT_TRUE(host->Route("/x@1.2.3/x.js", R"({"body":"window.v = 1;\n"})"));
    rt.versions = std::make_unique<versions::Store>(rt.config_dir + "/versions");
    path = home + "/docs/todo.html";
    ASSERT_TRUE(base::WriteFile(path, PageWith(script)));
    r = Installed(path);
    asked.clear();
    page_url = "http://" + r.address + ".localhost:4545/todo.html";
  }
  void TearDown() override {
    CloseScriptChecks(a);
    egress::SetAddressCheckForTest({});
    egress::SetInterfaceAddressesForTest({});
    ::unsetenv("SSL_CERT_FILE");
    host.reset();
    InstallAppTest::TearDown();
  }
  static std::string PageWith(const std::string& src) {
    return "<!doctype html><html><head><title>Todo</title>\n<script src=\"" + src +
           "\"></script>\n</head><body><script>let n = 1;</script></body></html>\n";
  }
  std::string Serve(bool live = false) {
    std::string out = ProjectAppScripts(a, base::Background(), path, PageWith(script), page_url, live);
    ScriptChecks(a).Wait();
    return out;
  }
  std::vector<std::string> Shown() {
    // Notifications go out on tasks of their own.
    for (int i = 0; i < 100; i++) {
      std::this_thread::sleep_for(10ms);
      std::lock_guard lk(mu);
      if (!shown.empty()) break;
    }
    std::lock_guard lk(mu);
    return shown;
  }

  std::string host_dir, path, script, page_url;
  std::unique_ptr<scriptfix::testing::ScriptHost> host;
  pageapps::Record r;
  std::atomic<int64_t> now_s{10'000};
  std::mutex mu;
  std::vector<std::string> shown;
};

TEST_F(AppScriptsTest, ServedWithACopyCheckedHourly) {
  const std::string key = pageapps::ScriptCacheKey(script);
  const std::string local = "/_/appscript/" + key + ".js";
  const std::string want = PageWith(script).replace(
      PageWith(script).find("<script src="), ("<script src=\"" + script + "\">").size(),
      "<script src=\"" + local + "\" wisp-authored-url=\"" + script + "\" wisp-runtime-url=\"" + local +
          "\" wisp-url-attr=\"src\">");
  // The first load fetches and keeps the copy; it schedules no check.
  EXPECT_EQ(Serve(), want);
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 1u);
  auto kept = pageapps::ReadCachedScript(rt.config_dir, key);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->bytes, "window.v = 1;\n");
  EXPECT_EQ(kept->meta.url, script);
  // The next load checks the outside address once; loads within the hour do not.
  EXPECT_EQ(Serve(), want);
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 2u);
  now_s += 3599;
  EXPECT_EQ(Serve(), want);
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 2u);
  EXPECT_TRUE(Shown().empty());
  // New content there: one notice, the copy kept byte for byte.
  ASSERT_TRUE(host->Route("/x@1.2.3/x.js", R"({"body":"window.v = 2;\n"})"));
  now_s += 1;
  EXPECT_EQ(Serve(), want);
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 3u);
  const std::string notice = "Todo: " + script + " changed on its site. Fernwick kept using the saved copy.";
  EXPECT_EQ(Shown(), std::vector<std::string>{notice});
  // The same new content an hour later says nothing again; other content does.
  now_s += 3600;
  EXPECT_EQ(Serve(), want);
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 4u);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Shown().size(), 1u);
  ASSERT_TRUE(host->Route("/x@1.2.3/x.js", R"({"body":"window.v = 3;\n"})"));
  now_s += 3600;
  EXPECT_EQ(Serve(), want);
  for (int i = 0; i < 100 && Shown().size() < 2; i++) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Shown().size(), 2u);
  EXPECT_EQ(pageapps::ReadCachedScript(rt.config_dir, key)->bytes, "window.v = 1;\n");
}

// Loads of an unchanged page are remembered; whatever changes under them
// (the page, its kept copy, the app's record) is served as it is now.
TEST_F(AppScriptsTest, ARememberedProjectionNeverOutlivesWhatItWasMadeOf) {
  const std::string key = pageapps::ScriptCacheKey(script);
  const std::string local = "/_/appscript/" + key + ".js";
  const std::string js = pageapps::ScriptCacheDir(rt.config_dir) + "/" + key + ".js";
  auto serve = [&](const std::string& page) {
    std::string out = ProjectAppScripts(a, base::Background(), path, page, page_url, false);
    ScriptChecks(a).Wait();
    return out;
  };
  auto points_at = [](const std::string& page, const std::string& src) {
    return page.find("<script src=\"" + src + "\"") != std::string::npos;
  };
  ASSERT_TRUE(points_at(serve(PageWith(script)), local));
  ASSERT_TRUE(points_at(serve(PageWith(script)), local));
  // The page changed: a second script is projected too.
  ASSERT_TRUE(host->Route("/y@1.0.0/y.js", R"({"body":"window.y = 1;\n"})"));
  const std::string second = host->URL("/y@1.0.0/y.js");
  const std::string two = PageWith(script) + "<script src=\"" + second + "\"></script>\n";
  const std::string second_local = "/_/appscript/" + pageapps::ScriptCacheKey(second) + ".js";
  EXPECT_TRUE(points_at(serve(two), second_local));
  EXPECT_TRUE(points_at(serve(two), local));
  // The kept copy edited to other bytes of the same size: no longer valid,
  // and the fetched bytes cannot replace it, so the tag keeps its address.
  ASSERT_TRUE(base::WriteFile(js, "window.v = 9;\n"));
  const size_t fetched = host->Requests("/x@1.2.3/x.js");
  std::string out = serve(two);
  EXPECT_TRUE(points_at(out, script)) << out;
  EXPECT_TRUE(points_at(out, second_local));
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), fetched + 1);
  // Gone altogether while the host fails: the outside address too.
  ASSERT_TRUE(base::Remove(js));
  ASSERT_TRUE(base::Remove(pageapps::ScriptCacheDir(rt.config_dir) + "/" + key + ".json"));
  ASSERT_TRUE(host->Route("/x@1.2.3/x.js", R"({"status":500,"body":""})"));
  EXPECT_TRUE(points_at(serve(two), script));
  EXPECT_TRUE(points_at(serve(two), script));
  // Kept again once the host answers: the copy.
  ASSERT_TRUE(host->Route("/x@1.2.3/x.js", R"({"body":"window.v = 1;\n"})"));
  EXPECT_TRUE(points_at(serve(two), local));
  EXPECT_TRUE(points_at(serve(two), local));
  // The app is no longer the person's own and its reach names no host:
  // nothing is pointed at a copy.
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& rec) {
    rec.owner = "elsewhere";
    rec.code.reach.clear();
  }));
  EXPECT_EQ(serve(two), two);
  // Live pushes of the same page use the copies and schedule no check.
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& rec) { rec.owner = pageapps::kYours; }));
  const size_t before = host->Requests("/y@1.0.0/y.js");
  now_s += 7200;
  for (int i = 0; i < 2; i++) {
    out = ProjectAppScripts(a, base::Background(), path, two, page_url, true);
    EXPECT_TRUE(points_at(out, local) && points_at(out, second_local)) << out;
  }
  ScriptChecks(a).Wait();
  EXPECT_EQ(host->Requests("/y@1.0.0/y.js"), before);
  // A served load after the hour checks each script again, remembered or not.
  EXPECT_TRUE(points_at(serve(two), local));
  EXPECT_EQ(host->Requests("/y@1.0.0/y.js"), before + 1);
}

TEST_F(AppScriptsTest, LiveProjectionNeverFetches) {
  // No copy yet: the live page keeps the outside address.
  EXPECT_EQ(Serve(true), PageWith(script));
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 0u);
  EXPECT_NE(Serve(false), PageWith(script));
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 1u);
  // With the copy: used, and no check is made.
  now_s += 7200;
  EXPECT_NE(Serve(true), PageWith(script));
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 1u);
}

TEST_F(AppScriptsTest, OtherPagesAndAddressesStayAsWritten) {
  // A page that is no app's and holds no command grant.
  const std::string other = home + "/docs/other.html";
  ASSERT_TRUE(base::WriteFile(other, PageWith(script)));
  EXPECT_EQ(ProjectAppScripts(a, base::Background(), other, PageWith(script), "http://o.localhost:4545/other.html", false),
            PageWith(script));
  // An app's page: the runtime's own hosted script, http and relative scripts.
  for (const std::string& src : {std::string("https://wispjs.fernwick.dev/v1/wisp.js"), std::string("http://cdn.test/a.js"),
                                std::string("lib/a.js"), std::string("https://user@cdn.test/a.js")}) {
    EXPECT_EQ(ProjectAppScripts(a, base::Background(), path, PageWith(src), page_url, false), PageWith(src)) << src;
  }
  EXPECT_EQ(host->Log(), "");
}

TEST_F(AppScriptsTest, FixOfferedPinsWhatTheServerLetsReadAndCopiesTheRest) {
  ASSERT_TRUE(host->Route("/x@1.2.3/x.js", R"({"body":"window.v = 1;\n","headers":{"Access-Control-Allow-Origin":"*"}})"));
  ASSERT_TRUE(host->Route("/y.js", R"({"body":"let s = '</script>';\n"})"));
  const std::string second = host->URL("/y.js");
  const std::string page = PageWith(script) + "<script src=\"" + second + "\"></script>\n";
  ASSERT_TRUE(base::WriteFile(path, page));
  const std::string hash = codeset::Of(page)->HashV2;
  ASSERT_TRUE(RouteAppSite(a, CanonicalPath(path), server::session::ViaOpened, r));
  AnswerNext("fix-scripts");
  EXPECT_TRUE(OfferScriptFix(a, base::Background(), r, hash, {script, second})) << LogText();
  answerer.join();
  ASSERT_EQ(asked.size(), 1u);
  for (const auto& fix : asked[0].fixes) SCOPED_TRACE(fix.src + " " + fix.action + " " + fix.why);
  EXPECT_EQ(asked[0].kind, "appUnpinned");
  EXPECT_EQ(asked[0].origin, "mine");
  EXPECT_EQ(asked[0].answers, (std::vector<std::string>{"deny", "fix-scripts"}));
  ASSERT_EQ(asked[0].fixes.size(), 2u);
  EXPECT_EQ(asked[0].fixes[0].action, "pin");
  EXPECT_EQ(asked[0].fixes[1].action, "copy");
  EXPECT_TRUE(asked[0].fixes[1].no_version);
  const std::string fixed = base::ReadFile(path).value_or("");
  EXPECT_NE(fixed.find("integrity=\"" + scriptfix::SriOf("window.v = 1;\n") + "\" crossorigin=\"anonymous\""),
            std::string::npos)
      << fixed;
  EXPECT_NE(fixed.find("<script>let s = '<\\/script>';\n</script>"), std::string::npos) << fixed;
  // Within a minute nothing is asked again.
  EXPECT_FALSE(OfferScriptFix(a, base::Background(), r, hash, {script, second}));
  EXPECT_EQ(a.questions->Pending().size(), 0u);
}

TEST_F(AppScriptsTest, AFileChangedWhileAskedIsNotWritten) {
  ASSERT_TRUE(host->Route("/x@1.2.3/x.js", R"({"body":"window.v = 1;\n","headers":{"Access-Control-Allow-Origin":"*"}})"));
  const std::string hash = codeset::Of(PageWith(script))->HashV2;
  ASSERT_TRUE(RouteAppSite(a, CanonicalPath(path), server::session::ViaOpened, r));
  const std::string edited = PageWith(script) + "<p>edited</p>\n";
  AnswerNext("fix-scripts", "", [&] { ASSERT_TRUE(base::WriteFile(path, edited)); });
  EXPECT_FALSE(OfferScriptFix(a, base::Background(), r, hash, {script}));
  answerer.join();
  EXPECT_EQ(base::ReadFile(path).value_or(""), edited);
  EXPECT_NE(LogText().find("HTML file apps: could not fix the scripts of Todo: scriptfix: the scripts cannot be fixed as planned"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(Shown(), std::vector<std::string>{"Todo: Its outside scripts were not fixed. Open Fernwick to look at them."});
}

TEST_F(AppScriptsTest, TheCodeOnDiskMustBeTheCodeLoaded) {
  AnswerNext("deny");
  EXPECT_FALSE(OfferScriptFix(a, base::Background(), r, "another-hash", {script}));
  answerer.join();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].answers, std::vector<std::string>{"deny"});
  EXPECT_EQ(asked[0].origin, "");
  ASSERT_EQ(asked[0].fixes.size(), 1u);
  EXPECT_EQ(asked[0].fixes[0].why, "not-yours");
  EXPECT_EQ(host->Requests("/x@1.2.3/x.js"), 0u);
}

// The host's stop ends the task an offer runs on: the offer ends with it,
// unanswered, instead of holding the stop until its own 120 s pass.
TEST_F(AppScriptsTest, AnOfferEndsWithTheTaskItRunsOn) {
  base::Context task = base::WithCancel(base::Background());
  std::atomic<bool> ended{false};
  bool fixed = true;
  std::thread offer([&] {
    fixed = OfferScriptFix(a, task, r, codeset::Of(PageWith(script))->HashV2, {script});
    ended = true;
  });
  while (a.questions->Pending().empty()) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(ended);
  task.Cancel();
  // Long before the offer's own 120 s would end it.
  for (int i = 0; i < 6000 && !ended; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended) << "the offer outlived the task it runs on";
  offer.join();
  EXPECT_FALSE(fixed);
  EXPECT_EQ(a.questions->Pending().size(), 0u);
  EXPECT_EQ(base::ReadFile(path).value_or(""), PageWith(script));
}

}  // namespace
}  // namespace fernwick::installed
