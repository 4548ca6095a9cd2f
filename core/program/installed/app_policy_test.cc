// The limits of apps from elsewhere: the policy on their answers, the page a
// browser tab gets in their place, the reports of what was blocked and the
// reach found for apps installed before reach was recorded.
#include "core/program/installed/app_policy.h"

#include "core/program/installed/install_fixture_testing.h"
#include "core/program/installed/document_hooks.h"
#include "core/program/installed/launch.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/http/recorder.h"

namespace fernwick::installed {
namespace {

using testing::InstallAppTest;
using AppPolicyTest = InstallAppTest;
namespace fs = std::filesystem;

constexpr char kFonts[] =
    R"(<html><head><title>Fonts</title><link rel="stylesheet" href="https://fonts.example.com/css?family=A">)"
    R"(</head><body><script>let n = 1;</script></body></html>)";

std::string Policy13(const std::string& host) {
  const std::string s = "'self' https://fonts.example.com";
  return "default-src " + s + "; script-src " + s + " blob: 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval'; " +
         "style-src " + s + " 'unsafe-inline'; img-src " + s + " data: blob:; font-src " + s + " data:; " +
         "media-src " + s + " data: blob:; connect-src " + s + " ws://" + host + " data: blob:; " +
         "worker-src 'self' blob:; frame-src " + s + " blob:; form-action " + s +
         "; object-src 'none'; base-uri 'self'; report-uri /_/blocked";
}

http::Request PolicyReq(const std::string& method, const std::string& target, const std::string& host,
                  std::vector<std::pair<std::string, std::string>> fields = {}, std::string body = {}) {
  http::Request r = http::Request::Make(method, target, std::move(body));
  r.host = host;
  r.header.Set("Host", host);
  for (auto& [k, v] : fields) r.header.Set(k, v);
  return r;
}

TEST_F(AppPolicyTest, TheWrapperAddsItsValueOnceBesideOthers) {
  struct Case {
    std::vector<std::string> present;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"p"}},
      {{"p"}, {"p"}},
      {{"frame-ancestors 'none'"}, {"frame-ancestors 'none'", "p"}},
  };
  for (const Case& c : cases) {
    http::ResponseRecorder rec;
    PolicyWriter w(rec, "p");
    for (const auto& v : c.present) w.header().Add("Content-Security-Policy", v);
    (void)w.Write("a");
    w.header().Add("X-Late", "1");
    (void)w.Flush();
    EXPECT_EQ(rec.sent_header().Values("Content-Security-Policy"), c.want);
  }
}

TEST_F(AppPolicyTest, EveryAnswerOfAnAppFromElsewhereIsLimitedToItsReach) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  const std::string host = r.address + ".localhost:4545";
  auto get = [&](const std::string& p) { return PolicyReq("GET", p, host); };
  // The person's own app: nothing.
  EXPECT_EQ(AppResponsePolicy(a, get("/todo.html"), r), "");
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) {
    x.owner = "elsewhere";
    x.code.reach = {"https://fonts.example.com"};
  }));
  r = *store().Get(r.id);
  EXPECT_EQ(AppResponsePolicy(a, get("/todo.html"), r), Policy13(host));
  EXPECT_EQ(AppResponsePolicy(a, get("/_/api/x"), r), Policy13(host));
  EXPECT_EQ(AppResponsePolicy(a, get("/_/offline/sw.js"), r), "");
  // The page's own header from the document server is the same text: one copy.
  EXPECT_EQ(DocumentPolicy(a, r.document_path, "http://" + host + "/todo.html?x=1"), Policy13(host));
  rt.cfg->SetDangerApps(true);
  EXPECT_EQ(AppResponsePolicy(a, get("/todo.html"), r), "");
}

TEST_F(AppPolicyTest, ABrowserTabGetsThePlaceholderAndItsButtonOpensTheWindow) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) {
    x.owner = "elsewhere";
    x.name = "<Tod&o>";
  }));
  r = *store().Get(r.id);
  const std::string host = r.address + ".localhost:4545";
  {
    http::ResponseRecorder w;
    http::Request q = PolicyReq("GET", "/", host);
    ASSERT_TRUE(ServeAppPlaceholder(a, w, q, r));
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.sent_header().Get("Content-Security-Policy"), kPlaceholderPolicy);
    EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store");
    EXPECT_NE(w.body().find("<title>&lt;Tod&amp;o&gt;</title>"), std::string::npos) << w.body();
    EXPECT_NE(w.body().find("Installed as an app"), std::string::npos);
    EXPECT_NE(w.body().find("&lt;Tod&amp;o&gt; opens in its own window, not in a browser tab."), std::string::npos);
    EXPECT_NE(w.body().find("Open &lt;Tod&amp;o&gt;</button>"), std::string::npos);
    EXPECT_EQ(w.body().find("<Tod"), std::string::npos);
  }
  // The window itself, with its key as the cookie, and what is no page load
  // or no page of the site, pass on.
  const std::string key = WindowKeyFor(a, r.id);
  ASSERT_EQ(key.size(), 32u);
  struct Pass {
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;
    bool handled;
  } passes[] = {
      {"/todo.html", {{"Cookie", "a=b; wisp-window=" + key}}, false},
      {"/todo.html", {{"Cookie", "wisp-window=" + std::string(32, '0')}}, true},
      {"/todo.html", {{"Cookie", "wisp-window="}}, true},
      {"/todo.html", {{"Sec-Fetch-Dest", "script"}}, false},
      {"/style.css", {}, false},
      {"/todo.html?data", {}, false},
  };
  for (const Pass& p : passes) {
    http::ResponseRecorder w;
    http::Request q = PolicyReq("GET", p.target, host, p.fields);
    EXPECT_EQ(ServeAppPlaceholder(a, w, q, r), p.handled) << p.target;
  }
  // The button: a same-origin post goes back to "/"; anything else is refused.
  struct Post {
    std::string method;
    std::vector<std::pair<std::string, std::string>> fields;
    int status;
  } posts[] = {
      {"POST", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://" + host}}, 303},
      {"POST", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://evil.example"}}, 403},
      {"POST", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://evil.example"}}, 403},
      {"GET", {{"Sec-Fetch-Site", "same-origin"}}, 403},
  };
  for (const Post& p : posts) {
    http::ResponseRecorder w;
    http::Request q = PolicyReq(p.method, "/_/open-window", host, p.fields);
    ASSERT_TRUE(ServeAppPlaceholder(a, w, q, r));
    EXPECT_EQ(w.status(), p.status) << p.method;
    if (p.status == 303) { EXPECT_EQ(w.sent_header().Get("Location"), "/"); }
    if (p.status == 403) { EXPECT_EQ(w.body(), "Forbidden\n"); }
  }
  EXPECT_NE(LogText().find("HTML file apps: could not open <Tod&o> from its tab: "), std::string::npos);
  // The person's own app is never stood in for.
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.owner = "yours"; }));
  http::ResponseRecorder w;
  http::Request q = PolicyReq("GET", "/", host);
  EXPECT_FALSE(ServeAppPlaceholder(a, w, q, *store().Get(r.id)));
}

TEST_F(AppPolicyTest, BlockedReportsAreTakenAndALocalOneAsksOncePerRun) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  ASSERT_TRUE(store().Update(r.id, [](pageapps::Record& x) { x.owner = "elsewhere"; }));
  r = *store().Get(r.id);
  const std::string host = r.address + ".localhost:4545";
  auto report = [&](const std::string& method, const std::string& type, const std::string& body) {
    http::ResponseRecorder w;
    http::Request q = PolicyReq(method, "/_/blocked", host, {{"Content-Type", type}}, body);
    EXPECT_TRUE(ServeBlockedReport(a, w, q, r));
    return w.status();
  };
  const std::string other = R"({"csp-report":{"blocked-uri":"https://tracker.example.com/x"}})";
  const std::string local = R"({"csp-report":{"blocked-uri":"http://127.0.0.1:8080/api"}})";
  EXPECT_EQ(report("POST", "application/json", local), 403);
  EXPECT_EQ(report("GET", "application/csp-report", local), 403);
  // Another website asks nothing: the app's first local report is still to come.
  EXPECT_EQ(report("POST", "application/csp-report", other), 204);
  EXPECT_EQ(report("POST", "application/reports+json; charset=utf-8", std::string(100000, ' ')), 204);
  EXPECT_EQ(report("POST", "application/csp-report", local), 204);
  EXPECT_FALSE(a.apps->FirstLocalReport(r.id));
  // Other paths are not the report's.
  http::ResponseRecorder w;
  http::Request q = PolicyReq("POST", "/_/blockedx", host);
  EXPECT_FALSE(ServeBlockedReport(a, w, q, r));
}

TEST_F(AppPolicyTest, ReachIsFoundOnceForAppsInstalledWithoutIt) {
  std::string fonts = home + "/docs/fonts.html";
  std::ofstream(fonts) << kFonts;
  pageapps::Record f = Installed(fonts);
  pageapps::Record p = Installed(Page("docs/pending.html", "Pending"));
  const std::string code = codeset::Of(kFonts)->HashV2;
  ASSERT_TRUE(store().Update(f.id, [&](pageapps::Record& x) {
    x.owner = "elsewhere";
    x.code.reach.clear();
    x.code.pending.clear();
    x.code.accepted = {code};
  }));
  ASSERT_TRUE(store().Update(p.id, [&](pageapps::Record& x) {
    x.owner = "elsewhere";
    x.code.reach.clear();
    x.code.pending = "v2:abc";
  }));
  EXPECT_EQ(ReachOfFile(code, *store().Get(f.id)), std::vector<std::string>{"https://fonts.example.com"});
  EXPECT_EQ(ReachOfFile("v2:other", *store().Get(f.id)), std::vector<std::string>{});
  BackfillAppReach(a);
  EXPECT_EQ(store().Get(f.id)->code.reach, std::vector<std::string>{"https://fonts.example.com"});
  EXPECT_TRUE(store().Get(p.id)->code.reach.empty());
  const std::string marker = rt.config_dir + "/apps/reach-backfilled";
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);
  // Once: the marker keeps a second pass away.
  ASSERT_TRUE(store().Update(f.id, [](pageapps::Record& x) { x.code.reach.clear(); }));
  BackfillAppReach(a);
  EXPECT_TRUE(store().Get(f.id)->code.reach.empty());
}

}  // namespace
}  // namespace fernwick::installed
