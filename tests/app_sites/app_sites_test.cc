// Installed apps at their own addresses in a running core: the address each
// record gets at start, what the address answers and what it refuses, pages
// left over from a document's earlier places, and the launch a window child
// is given through fernwick --app.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "tests/app_sites/app_fixture.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kTodo[] = "0123456789abcdef";
constexpr char kOther[] = "fedcba9876543210";
const char* const kWordAddress = "fernwick(-[a-z]{2,8}){1,3}";

// $H/notes/todo.html ("Todo") and its neighbours.
void SeedNotes(const HostFolders& f, std::vector<SeedApp> more = {}) {
  WriteFile(f.home + "/notes/todo.html", "<html><head><title> Todo </title></head><body>todo</body></html>");
  WriteFile(f.home + "/notes/other.html", "<html><body>other app</body></html>");
  WriteFile(f.home + "/notes/plain.html", "<html><body>plain</body></html>");
  WriteFile(f.home + "/notes/style.css", "body{color:red}");
  WriteFile(f.home + "/notes/a.xml.gz", "<x/>");
  std::vector<SeedApp> apps = {{kTodo, "Todo", f.home + "/notes/todo.html"}};
  for (auto& a : more) apps.push_back(a);
  SeedApps(f, apps);
}

TEST(AppAddresses, EveryRecordGetsOneAtStartAndKeepsIt) {
  HostFolders f;
  WriteFile(f.home + "/kept/page.html", "<html>kept</html>");
  SeedNotes(f, {{kOther, "Kept", f.home + "/kept/page.html"}});
  // The kept page had a site of its own before it became an app.
  std::string slugs = fmt::format(R"(,"siteSlugs":{{"{}/kept/page.html":"fernwick-lantern"}})", f.home);
  AppCore core = StartAppCore(f, slugs);
  const std::string todo = StoredAddress(f, kTodo), kept = StoredAddress(f, kOther);
  EXPECT_TRUE(RE2::FullMatch(todo, kWordAddress)) << todo;
  EXPECT_EQ(kept, "fernwick-lantern");
  EXPECT_NE(todo, kept);
  EXPECT_EQ(core.host->Stop(SIGTERM), 0);
  EXPECT_EQ(f.ReadConfig().find("kept/page.html"), std::string::npos) << f.ReadConfig();
  // A second start keeps both.
  AppCore again = StartAppCore(f);
  EXPECT_EQ(StoredAddress(f, kTodo), todo);
  EXPECT_EQ(StoredAddress(f, kOther), kept);
  EXPECT_EQ(again.Get(again.Host(kept), "/kept/page.html").status, 200);
  EXPECT_EQ(again.host->Stop(SIGTERM), 0);
}

TEST(AppSites, TheAddressServesItsDocumentAndKeepsTheRestAway) {
  HostFolders f;
  f.KeepTrustedFoldersUnserved();
  SeedNotes(f, {{kOther, "Other", f.home + "/notes/other.html", "fernwick-other"}});
  // The person's own app in a trusted folder reads the folder's plain files.
  AppCore core = StartAppCore(f, fmt::format(R"(,"trustedFolders":["{}/notes"])", f.home));
  const std::string a = StoredAddress(f, kTodo);
  const std::string host = core.Host(a), doc_url = "http://" + host + "/notes/todo.html";
  struct Case {
    std::string name, host, target, extra;
    int status;
    std::string location;
  } cases[] = {
      {"typed into the address bar", host, "/?x=1", "", 302, doc_url + "?x=1"},
      {"from another site", host, "/?x=1", "Sec-Fetch-Site: cross-site\r\n", 403, ""},
      {"the document, Host in capitals", fmt::format("{}.LOCALHOST:{}", base::ToUpper(a), core.port),
       "/notes/todo.html", "", 200, ""},
      {"compressed markup", host, "/notes/a.xml.gz", "", 403, ""},
      {"a stylesheet", host, "/notes/style.css", "", 200, ""},
      {"the script interface on another file", host, "/_/api/notes/plain.html", "", 403, ""},
      {"another app's document", host, "/notes/other.html?y=2", "", 302,
       fmt::format("http://fernwick-other.localhost:{}/notes/other.html?y=2", core.port)},
      {"a missing page", host, "/notes/gone.html", "", 302, doc_url},
      {"another file's data", host, "/notes/plain.html?data", "", 403, ""},
      // A path with dots goes to its clean form on the same host.
      {"a path with dots", host, "/notes/../notes/todo.html?v=1", "", 301, "/notes/todo.html?v=1"},
  };
  for (const auto& c : cases) {
    RawAnswer got = core.Get(c.host, c.target, c.extra);
    EXPECT_EQ(got.status, c.status) << c.name << "\n" << got.body;
    if (!c.location.empty()) { EXPECT_EQ(got.header["location"], c.location) << c.name; }
    if (c.status == 302) { EXPECT_EQ(got.header["cache-control"], "no-store") << c.name; }
    if (c.status == 403) { EXPECT_EQ(got.body, "Forbidden\n") << c.name; }
  }
  EXPECT_NE(core.Get(host, "/notes/todo.html").body.find("todo"), std::string::npos);
  // A neighbour the app may read goes to where that page is served.
  RawAnswer neighbour = core.Get(host, "/notes/plain.html?z=1");
  EXPECT_EQ(neighbour.status, 302) << neighbour.body;
  EXPECT_TRUE(RE2::FullMatch(neighbour.header["location"],
                             fmt::format(R"(http://fernwick[a-z0-9-]*\.localhost:{}/notes/plain\.html\?z=1)", core.port)))
      << neighbour.header["location"];
  EXPECT_EQ(neighbour.header["location"].find(host), std::string::npos);
  EXPECT_EQ(core.host->Stop(SIGTERM), 0);
}

TEST(AppSites, ADocumentRenamedOnDiskIsFoundAgainAtItsAddress) {
  HostFolders f;
  SeedNotes(f);
  AppCore core = StartAppCore(f);
  const std::string host = core.Host(StoredAddress(f, kTodo));
  ASSERT_EQ(core.Get(host, "/notes/todo.html").status, 200);
  fs::rename(f.home + "/notes/todo.html", f.home + "/notes/renamed.html");
  ASSERT_TRUE(Eventually([&] { return core.Get(host, "/notes/renamed.html").status == 200; }));
  EXPECT_NE(core.Get(host, "/notes/renamed.html").body.find("todo"), std::string::npos);
  EXPECT_EQ(core.Get(host, "/").header["location"], "http://" + host + "/notes/renamed.html");
  EXPECT_EQ(core.host->Stop(SIGTERM), 0);
}

TEST(AppSites, LeftoversAndRaces) {
  HostFolders f;
  const std::string opened = RecordOpens(f);
  SeedNotes(f);
  AppCore core = StartAppCore(f);
  const std::string a = StoredAddress(f, kTodo), host = core.Host(a);
  // The document opened as a plain file first gets a site that is not the
  // app's; its page there goes to the app's address.
  EXPECT_EQ(RunFernwick(f, {f.home + "/notes/todo.html"}).code, 0);
  ASSERT_TRUE(Eventually([&] { return !FileLines(opened).empty(); }));
  const std::string earlier = FileLines(opened)[0];
  ASSERT_EQ(earlier.find(host), std::string::npos) << earlier;
  auto at = earlier.find("//");
  std::string earlier_host = earlier.substr(at + 2, earlier.find('/', at + 2) - at - 2);
  RawAnswer moved = core.Get(earlier_host, earlier.substr(earlier.find('/', at + 2)));
  EXPECT_EQ(moved.status, 302) << earlier;
  EXPECT_EQ(moved.header["location"], "http://" + host + "/notes/todo.html");

  // Twenty first requests at once publish one site.
  std::vector<std::thread> loads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 20; ++i) {
    loads.emplace_back([&] {
      if (core.Get(host, "/notes/todo.html").status == 200) ok++;
    });
  }
  for (auto& t : loads) t.join();
  EXPECT_EQ(ok.load(), 20);

  // A stale page's save.
  RawAnswer save = Request(core.port, host, "/_/save", "POST", "Sec-Fetch-Site: same-origin\r\nContent-Length: 0\r\n");
  EXPECT_EQ(save.status, 409);
  EXPECT_EQ(save.header["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(save.header["cache-control"], "no-store");
  EXPECT_EQ(save.body,
            R"({"code":"moved-or-deleted","msg":"This file has been moved or deleted. Please refresh the page.","msgType":"error"})"
            "\n");
  EXPECT_EQ(core.host->Stop(SIGTERM), 0);
  const std::string log = f.ReadLog();
  size_t sites = 0;
  for (size_t at2 = 0; (at2 = log.find("HTML file apps: Todo at http://" + host, at2)) != std::string::npos; ++at2) sites++;
  EXPECT_EQ(sites, 1u) << log;
}

// The save token in a served page.
std::string SaveToken(const std::string& page) {
  std::string token;
  return RE2::PartialMatch(page, R"re(savetoken="([^"]+)")re", &token) ? token : "";
}

TEST(AppSites, SavePermissionOfAnAppsPageSurvivesARestart) {
  HostFolders f;
  SeedNotes(f);
  std::string token;
  int port = 0;
  {
    AppCore core = StartAppCore(f);
    port = core.port;
    token = SaveToken(core.Get(core.Host(StoredAddress(f, kTodo)), "/notes/todo.html").body);
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(core.host->Stop(SIGTERM), 0);
  }
  // (Kept save permission belongs to the port it was given on.) A run in
  // which the app is not opened keeps it too.
  {
    AppCore idle = StartAppCore(f, "", port);
    EXPECT_EQ(idle.host->Stop(SIGTERM), 0);
  }
  AppCore core = StartAppCore(f, "", port);
  EXPECT_EQ(SaveToken(core.Get(core.Host(StoredAddress(f, kTodo)), "/notes/todo.html").body), token);
  EXPECT_EQ(core.host->Stop(SIGTERM), 0);
}

TEST(AppSites, AnAppInAServedFolderAnswersAtItsAddress) {
  HostFolders f;
  WriteFile(f.home + "/shelf/tools/app.html", "<html><body>served app</body></html>");
  SeedApps(f, {{kTodo, "Tool", f.home + "/shelf/tools/app.html"}});
  AppCore core = StartAppCore(f);
  RunOutput served = RunFernwick(f, {"serve", f.home + "/shelf", "--name", "shelf"});
  ASSERT_EQ(served.code, 0) << served.out << served.err;
  const std::string host = core.Host(StoredAddress(f, kTodo));
  RawAnswer page = core.Get(host, "/tools/app.html");
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("served app"), std::string::npos);
  EXPECT_EQ(core.Get(host, "/").header["location"], "http://" + host + "/tools/app.html");
  // The same page loaded at the folder's own address goes to the app.
  RawAnswer there = core.Get(fmt::format("shelf.fernwick.localhost:{}", core.port), "/tools/app.html?k=v");
  EXPECT_EQ(there.status, 302);
  EXPECT_EQ(there.header["location"], "http://" + host + "/tools/app.html?k=v");
  EXPECT_EQ(core.host->Stop(SIGTERM), 0);
}

// The window child's records after fernwick --app, once it has its answer.
std::vector<json::Value> LaunchThroughForward(HostFolders& f, const std::string& token = "tok-1") {
  std::map<std::string, std::string> env = f.extra_env;
  f.extra_env["XDG_ACTIVATION_TOKEN"] = token;
  RunOutput forward = RunFernwick(f, {"--app", kTodo});
  f.extra_env = env;
  EXPECT_EQ(forward.code, 0) << forward.err;
  EXPECT_EQ(forward.err, "");
  EXPECT_TRUE(Eventually([&] { return !WindowRecords(f).empty(); }));
  return WindowRecords(f);
}

TEST(AppLaunch, TheWindowGetsTheAppsLaunch) {
  HostFolders f;
  SeedNotes(f);
  AppCore core = StartAppCore(f);
  const std::string a = StoredAddress(f, kTodo);
  auto records = LaunchThroughForward(f);
  ASSERT_FALSE(records.empty());
  const json::Value& w = records[0];
  EXPECT_EQ(w["token"].StringOr("?"), "tok-1");
  const json::Value answer = ParseJSON(std::string(w["answer"].StringOr("")));
  const std::string key(answer["windowKey"].StringOr(""));
  EXPECT_TRUE(RE2::FullMatch(key, "[0-9a-f]{32}")) << key;
  const std::string origin = "http://" + core.Host(a);
  const std::string worker = fs::canonical(f.Program()).string();
  EXPECT_EQ(std::string(w["answer"].StringOr("")),
            fmt::format(R"({{"type":"launch","url":"{0}/notes/todo.html","origin":"{0}","path":"{1}/notes/todo.html",)"
                        R"("title":"Todo","worker":"{2}","owner":"yours","address":"{3}","windowKey":"{4}"}})",
                        origin, f.home, worker, a, key));
  // An activation token with a space is not handed on.
  core.host->Stop(SIGTERM);
  fs::remove(f.home + "/fakewindow.jsonl");
  AppCore again = StartAppCore(f);
  records = LaunchThroughForward(f, "a b");
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0]["token"].StringOr("?"), "");
  EXPECT_EQ(again.host->Stop(SIGTERM), 0);
}

TEST(AppLaunch, AppsOffAndADocumentInTheTrashAreRefused) {
  {
    HostFolders f;
    SeedNotes(f);
    AppCore core = StartAppCore(f, R"(,"pageApps":false,"appsSwitchReset":true)");
    auto records = LaunchThroughForward(f);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0]["answer"].StringOr(""), R"({"type":"refuse","title":"Todo","code":"appsOff"})");
    EXPECT_EQ(core.host->Stop(SIGTERM), 0);
  }
  HostFolders f;
  SeedNotes(f);
  AppCore core = StartAppCore(f);
  base::ProcessOptions o;
  o.argv = {"gio", "trash", f.home + "/notes/todo.html"};
  o.env = f.Env();
  auto gio = base::Process::Start(o);
  ASSERT_TRUE(gio);
  auto trashed = gio->Wait();
  ASSERT_TRUE(trashed && trashed->ok());
  ASSERT_FALSE(fs::exists(f.home + "/notes/todo.html"));
  auto records = LaunchThroughForward(f);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0]["answer"].StringOr(""),
            fmt::format(R"({{"type":"refuse","path":"{}/notes/todo.html","title":"Todo","code":"missing"}})", f.home));
  // Kept open, so that the window can offer to find the file.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(WindowRecords(f).size(), 1u);
  EXPECT_EQ(core.host->Stop(SIGTERM), 0);
}

// The Content-Security-Policy lines of a GET's answer, in order.
std::vector<std::string> Policies(const AppCore& core, const std::string& host, const std::string& target,
                                  const std::string& extra) {
  const std::string raw = RawExchange(
      core.port, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + extra + "\r\n");
  std::vector<std::string> out;
  const std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    const size_t end = head.find("\r\n", at + 2);
    if (end == std::string::npos) break;
    const std::string line = head.substr(at + 2, end - at - 2);
    if (base::ToLower(line).starts_with("content-security-policy:")) out.push_back(base::TrimSpace(line.substr(24)));
  }
  return out;
}

// With default settings a trusted folder is served and its apps are reached
// through the folder's front; kept on their own sites, through the app's
// site. Either way an app window's load gets its token and policy.
TEST(AppSites, AnAppWindowLoadGetsItsTokenAndPolicy) {
  for (const bool served : {true, false}) {
    SCOPED_TRACE(served ? "served folder" : "own site");
    HostFolders f;
    if (!served) f.KeepTrustedFoldersUnserved();
    WriteFile(f.home + "/Tools/todo.html",
              R"(<html><head><script type="text/x-wisp-app">{"can":["full-access"]}</script></head>)"
              R"(<body><script>let n = 1;</script></body></html>)");
    WriteFile(f.home + "/Tools/notes.html", "<html><body><script>let m = 1;</script></body></html>");
    SeedApps(f, {{kTodo, "Todo", f.home + "/Tools/todo.html"}, {kOther, "Notes", f.home + "/Tools/notes.html"}});
    AppCore core = StartAppCore(f, fmt::format(R"(,"trustedFolders":["{}/Tools"])", f.home));
    if (served) { ASSERT_TRUE(core.host->WaitForLine("Serving trusted folder " + f.home + "/Tools at ")); }
    const std::string window = "User-Agent: FernwickApp/1\r\n";
    const std::string host = core.Host(StoredAddress(f, kTodo)), o = "http://" + host;
    // Served, the address's "/" is the folder, which is the app's own reach.
    const std::string dir = served ? "/" : "/Tools/";
    RawAnswer page = core.Get(host, dir + "todo.html", window);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_TRUE(RE2::FullMatch(page.header["x-wisp-served"], "[0-9a-f]{32}")) << page.header["x-wisp-served"];
    const std::string policy = "script-src 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval' " + o + "/_/wispjs/ " +
                               o + "/_/offline/boot.js " + o + dir + "; worker-src " + o + "/_/sync/worker.js " + o +
                               "/_/sync/data-worker.js " + o + "/_/offline/sw.js; object-src 'none'; base-uri 'self'";
    std::vector<std::string> policies = Policies(core, host, dir + "todo.html", window);
    EXPECT_NE(std::find(policies.begin(), policies.end(), policy), policies.end()) << base::Join(policies, "\n");
    auto scripted = [](const std::vector<std::string>& all) {
      return std::any_of(all.begin(), all.end(), [](const std::string& p) { return base::Contains(p, "script-src"); });
    };
    // A path with dots never leaves the app's host: its own site sends it to
    // the clean form, a served folder's front refuses it as on the folder's
    // own address.
    RawAnswer dotted = core.Get(host, "/notes/../x", window);
    EXPECT_EQ(dotted.status, served ? 400 : 301) << dotted.body;
    EXPECT_EQ(dotted.header["location"], served ? "" : "/x");
    // A browser's load of the same page gets neither.
    RawAnswer tab = core.Get(host, dir + "todo.html");
    EXPECT_EQ(tab.header["x-wisp-served"], "");
    EXPECT_FALSE(scripted(Policies(core, host, dir + "todo.html", ""))) << base::Join(policies, "\n");
    // An app without full access or a service power: the token only.
    const std::string notes = core.Host(StoredAddress(f, kOther));
    RawAnswer plain = core.Get(notes, dir + "notes.html", window);
    ASSERT_EQ(plain.status, 200) << plain.body;
    EXPECT_EQ(plain.header["x-wisp-served"].size(), 32u);
    EXPECT_FALSE(scripted(Policies(core, notes, dir + "notes.html", window)));
    // The window names its load's token beforehand (X-Wisp-Load): the core
    // mints exactly that value, once; another form, or a value it holds
    // already, gets one of its own.
    const std::string asked = "00112233445566778899aabbccddeeff";
    const std::string named = window + "X-Wisp-Load: " + asked + "\r\n";
    EXPECT_EQ(core.Get(notes, dir + "notes.html", named).header["x-wisp-served"], asked);
    const std::string again = core.Get(notes, dir + "notes.html", named).header["x-wisp-served"];
    EXPECT_NE(again, asked);
    EXPECT_EQ(again.size(), 32u);
    const std::string upper = core.Get(notes, dir + "notes.html", window + "X-Wisp-Load: 00112233445566778899AABBCCDDEEFF\r\n")
                                  .header["x-wisp-served"];
    EXPECT_EQ(upper.size(), 32u);
    EXPECT_NE(upper, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(core.Get(host, dir + "todo.html", window + "X-Wisp-Load: ffeeddccbbaa99887766554433221100\r\n")
                  .header["x-wisp-served"],
              "ffeeddccbbaa99887766554433221100");
    // A browser tab naming one gets none.
    EXPECT_EQ(core.Get(notes, dir + "notes.html", "X-Wisp-Load: 0123456789abcdef0123456789abcdef\r\n").header["x-wisp-served"], "");
    EXPECT_EQ(core.host->Stop(SIGTERM), 0);
  }
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

// Every header line of a raw answer named name (any letter case).
int CountFields(const std::string& raw, const std::string& name) {
  int n = 0;
  const std::string head = base::ToLower(raw.substr(0, raw.find("\r\n\r\n")));
  for (size_t at = head.find("\r\n" + name + ":"); at != std::string::npos; at = head.find("\r\n" + name + ":", at + 1))
    ++n;
  return n;
}

TEST(AppReach, AnAppFromElsewhereReachesOnlyItsOriginsAndATabGetsThePlaceholder) {
  HostFolders f;
  WriteFile(f.home + "/notes/todo.html",
            R"(<html><head><title>Todo</title><link rel="stylesheet" href="https://fonts.example.com/a.css">)"
            R"(</head><body><script>let n = 1;</script></body></html>)");
  SeedApps(f, {{kTodo, "Todo", f.home + "/notes/todo.html", "", "elsewhere", {"https://fonts.example.com"}}});
  AppCore core = StartAppCore(f);
  const std::string host = core.Host(StoredAddress(f, kTodo));
  const std::string s = "'self' https://fonts.example.com";
  const std::string policy =
      "default-src " + s + "; script-src " + s + " blob: 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval'; " +
      "style-src " + s + " 'unsafe-inline'; img-src " + s + " data: blob:; font-src " + s + " data:; " +
      "media-src " + s + " data: blob:; connect-src " + s + " ws://" + host + " data: blob:; " +
      "worker-src 'self' blob:; frame-src " + s + " blob:; form-action " + s +
      "; object-src 'none'; base-uri 'self'; report-uri /_/blocked";

  // A browser tab: the placeholder, on "/" and on the page itself.
  for (const char* target : {"/", "/notes/todo.html"}) {
    RawAnswer tab = core.Get(host, target, "Sec-Fetch-Dest: document\r\n");
    ASSERT_EQ(tab.status, 200) << target << tab.body;
    EXPECT_EQ(tab.header["content-security-policy"],
              "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; "
              "base-uri 'none'");
    EXPECT_NE(tab.body.find("Installed as an app"), std::string::npos);
    EXPECT_NE(tab.body.find("Todo opens in its own window, not in a browser tab."), std::string::npos);
  }
  // The window, with its key: the page under the policy, once.
  auto records = LaunchThroughForward(f);
  ASSERT_FALSE(records.empty());
  const std::string key(ParseJSON(std::string(records[0]["answer"].StringOr("")))["windowKey"].StringOr(""));
  ASSERT_EQ(key.size(), 32u);
  const std::string window = "User-Agent: FernwickApp/1\r\nCookie: wisp-window=" + key + "\r\n";
  const std::string raw = RawExchange(core.port, "GET /notes/todo.html HTTP/1.1\r\nHost: " + host + "\r\n" + window +
                                                     "Connection: close\r\n\r\n");
  RawAnswer page = ParseAnswer(raw);
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("let n = 1;"), std::string::npos);
  EXPECT_EQ(page.header["content-security-policy"], policy);
  EXPECT_EQ(CountFields(raw, "content-security-policy"), 1) << raw.substr(0, raw.find("\r\n\r\n"));
  // Other answers of the address carry it too; the offline worker does not.
  RawAnswer missing = core.Get(host, "/_/nothing-here", window);
  EXPECT_EQ(missing.header["content-security-policy"], policy) << missing.status;
  EXPECT_EQ(core.Get(host, "/_/offline/sw.js", window).header["content-security-policy"], "");

  // The tab's button: a same-origin post goes back to "/", others are refused.
  RawAnswer open = Request(core.port, host, "/_/open-window", "POST",
                           "Sec-Fetch-Site: same-origin\r\nOrigin: http://" + host + "\r\n");
  EXPECT_EQ(open.status, 303);
  EXPECT_EQ(open.header["location"], "/");
  EXPECT_EQ(open.header["cache-control"], "no-store");
  for (const auto& [method, extra] : std::vector<std::pair<std::string, std::string>>{
           {"GET", ""}, {"POST", "Sec-Fetch-Site: cross-site\r\nOrigin: http://evil.example\r\n"}}) {
    RawAnswer refused = Request(core.port, host, "/_/open-window", method, extra);
    EXPECT_EQ(refused.status, 403) << method;
    EXPECT_EQ(refused.body, "Forbidden\n");
  }
  // Reports of what was blocked.
  const std::string report = R"({"csp-report":{"blocked-uri":"http://127.0.0.1:9/x"}})";
  auto post = [&](const std::string& type) {
    return ParseAnswer(RawExchange(core.port, "POST /_/blocked HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: " +
                                                  type + "\r\nContent-Length: " + std::to_string(report.size()) +
                                                  "\r\nConnection: close\r\n\r\n" + report))
        .status;
  };
  EXPECT_EQ(post("application/csp-report"), 204);
  EXPECT_EQ(post("application/json"), 403);
  EXPECT_EQ(core.host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
