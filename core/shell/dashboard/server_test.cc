#include "core/shell/dashboard/server.h"

#include <string>

#include <gtest/gtest.h>

#include "lib/http/recorder.h"
#include "lib/http/url.h"

namespace fernwick::dashboard {
namespace {

constexpr std::string_view kManifest =
    R"({"version":1,"protocol":1,"package":"0.1.0","entry":{"javascript":"assets/app.js","css":["assets/app.css"]},)"
    R"("assets":[{"path":"assets/app.js","bytes":7,"sha256":"x"},{"path":"assets/app.css","bytes":4,"sha256":"y"},)"
    R"({"path":"assets/plex.woff2","bytes":4,"sha256":"z"}]})";

const Files& TinyFiles() {
  static const Files files = {{"manifest.json", kManifest},
                              {"assets/app.js", "go();\n"},
                              {"assets/app.css", "a{}\n"},
                              {"assets/plex.woff2", "wOF2"}};
  return files;
}

constexpr std::string_view kHost = "fernwick.localhost:1212";
constexpr std::string_view kOrigin = "http://fernwick.localhost:1212";

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Make({}); }

  void Make(std::string detour, std::string clean_mark = "") {
    Options o;
    o.host = std::string(kHost);
    o.api = [this](http::ResponseWriter& w, http::Request& r) {
      api_paths.push_back(r.path());
      w.WriteHeader(204);
    };
    o.detour = std::move(detour);
    o.clean_mark = std::move(clean_mark);
    o.now = [this] { return now; };
    o.files = &TinyFiles();
    o.picture = [](std::string_view id) -> std::optional<std::string> {
      if (id == "kanban") return std::string("<svg/>");
      return std::nullopt;
    };
    auto s = Server::New(std::move(o));
    ASSERT_TRUE(s) << s.error().message();
    server = std::move(*s);
  }

  http::ResponseRecorder Do(http::Request r) {
    if (r.host.empty()) r.host = std::string(kHost);
    http::ResponseRecorder w;
    server->ServeHTTP(w, r);
    return w;
  }
  http::ResponseRecorder Get(std::string_view target,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> headers = {},
                             std::string_view method = "GET") {
    http::Request r = http::Request::Make(method, target);
    for (const auto& [k, v] : headers) r.header.Add(std::string(k), std::string(v));
    return Do(std::move(r));
  }
  std::string SessionCookie() { return server->SessionCookie() + "=" + server->session(); }
  // The ticket of an "/enter?ticket=" address.
  static std::string TicketOf(std::string_view location) {
    auto u = http::Parse(location);
    return u ? u->Query().Get("ticket") : "";
  }

  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  std::unique_ptr<Server> server;
  std::vector<std::string> api_paths;
};

TEST_F(ServerTest, NewRefusesBadHostsAndManifests) {
  for (std::string host : {"", "a/b", "a b:1"}) {
    Options o;
    o.host = host;
    o.files = &TinyFiles();
    auto s = Server::New(std::move(o));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "dashboard: bad host \"" + host + "\"");
  }
  struct Case {
    std::string_view manifest, error;
  } cases[] = {
      {R"({"protocol":2,"entry":{"javascript":"a.js"}})",
       R"(workspace manifest: protocol 2, entry "a.js"; want protocol 1 and an entry script)"},
      {R"({"protocol":1,"entry":{}})", R"(workspace manifest: protocol 1, entry ""; want protocol 1 and an entry script)"},
  };
  for (const Case& c : cases) {
    Files files = {{"manifest.json", c.manifest}};
    Options o;
    o.host = "h:1";
    o.files = &files;
    auto s = Server::New(std::move(o));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), c.error);
  }
  Files broken = {{"manifest.json", "{"}};
  Options o;
  o.host = "h:1";
  o.files = &broken;
  auto s = Server::New(std::move(o));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("workspace manifest: json: ")) << s.error().message();
}

TEST_F(ServerTest, CookieNamesCarryThePort) {
  EXPECT_EQ(server->SessionCookie(), "fernwick-dashboard-1212");
  EXPECT_EQ(server->CleanCookie(), "fernwick-origin-clean-1212");
  Options o;
  o.host = "fernwick.localhost";
  o.files = &TinyFiles();
  auto s = Server::New(std::move(o));
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)->SessionCookie(), "fernwick-dashboard");
  EXPECT_EQ((*s)->CleanCookie(), "fernwick-origin-clean");
}

TEST_F(ServerTest, EveryAnswerRefusesAHostInOtherLetterCase) {
  for (std::string_view path : {"/", "/settings", "/api/app/menu", "/enter", "/assets/app.js"}) {
    http::Request r = http::Request::Make("GET", path);
    r.host = "Fernwick.localhost:1212";
    auto w = Do(std::move(r));
    EXPECT_EQ(w.status(), 403) << path;
    EXPECT_EQ(w.body(), "{\"error\":\"Forbidden\",\"reason\":\"forbidden\"}\n");
    EXPECT_EQ(w.sent_header().Get("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(w.sent_header().Get("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(ServerTest, TypedAddressEntersThroughATicketOnce) {
  auto first = Get("/settings?pane=1", {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Dest", "document"}});
  ASSERT_EQ(first.status(), 302);
  std::string location = first.sent_header().Get("Location");
  ASSERT_TRUE(location.starts_with("/enter?ticket=")) << location;
  std::string ticket = TicketOf(location);
  EXPECT_EQ(ticket.size(), 43u);
  EXPECT_EQ(first.sent_header().Get("Cache-Control"), "no-store");

  auto enter = Get(location);
  ASSERT_EQ(enter.status(), 302);
  EXPECT_EQ(enter.sent_header().Get("Location"), "/settings?pane=1");
  EXPECT_EQ(enter.sent_header().Get("Set-Cookie"),
            SessionCookie() + "; Path=/; Max-Age=86400; HttpOnly; SameSite=Lax");

  auto again = Get(location);
  EXPECT_EQ(again.status(), 403);
  EXPECT_EQ(again.sent_header().Get("Content-Security-Policy"), "default-src 'none'; frame-ancestors 'none'");
  EXPECT_NE(again.body().find("To open the workspace, choose Open Workspace in the Fernwick menu."),
            std::string::npos);
}

TEST_F(ServerTest, TicketsExpireAfterSixtySecondsAndAreSweptAtTheNextMint) {
  auto url = server->EntryURL("/recent");
  ASSERT_TRUE(url);
  now += std::chrono::seconds(59);
  auto url2 = server->EntryURL("/recent");
  ASSERT_TRUE(url2);
  EXPECT_EQ(Get(url2->substr(kOrigin.size())).status(), 302);  // still in time
  now += std::chrono::seconds(1);
  EXPECT_EQ(Get(url->substr(kOrigin.size())).status(), 403);  // at 60 s: expired
  // An expired, unpresented ticket is swept by the next mint.
  auto url3 = server->EntryURL("/");
  now += std::chrono::seconds(61);
  ASSERT_TRUE(server->EntryURL("/"));
  EXPECT_EQ(Get(url3->substr(kOrigin.size())).status(), 403);
}

TEST_F(ServerTest, EntryURLAcceptsOnlyPagePaths) {
  struct Case {
    std::string_view path;
    bool ok;
  } cases[] = {{"", true},          {"/settings/sync", true}, {"/roots/a1/document?path=x.html", true},
               {"/api/app/menu", false}, {"http://evil.example/", false}, {"//evil.example/", false},
               {"/#top", false},    {"/settings/none", false}};
  for (const Case& c : cases) {
    auto got = server->EntryURL(c.path);
    EXPECT_EQ(got.has_value(), c.ok) << c.path;
    if (!c.ok) {
      EXPECT_EQ(got.error().message(), "dashboard: \"" + std::string(c.path) + "\" is not a dashboard page");
    } else {
      auto enter = Get(got->substr(kOrigin.size()));
      EXPECT_EQ(enter.sent_header().Get("Location"), c.path.empty() ? "/" : c.path);
    }
  }
}

TEST_F(ServerTest, PagesWithoutTheCookie) {
  // A link followed from another site: the how-to-open page.
  auto w = Get("/settings", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "document"}});
  EXPECT_EQ(w.status(), 403);
  EXPECT_EQ(w.sent_header().Get("X-Frame-Options"), "DENY");
  // An old cookie of an earlier run.
  EXPECT_EQ(Get("/", {{"Cookie", server->SessionCookie() + "=stale"}, {"Sec-Fetch-Site", "same-origin"}}).status(),
            403);
}

TEST_F(ServerTest, TabLoadsCarryTheTokenFramesAndScriptsDoNot) {
  const std::string cookie = SessionCookie();
  auto tab = Get("/needs-you", {{"Cookie", cookie}, {"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-Mode", "navigate"}});
  ASSERT_EQ(tab.status(), 200);
  EXPECT_NE(tab.body().find("<meta name=\"workspace-token\" content=\"" + server->token() + "\">"), std::string::npos);
  EXPECT_NE(tab.body().find("<div id=\"workspace-root\"></div><script type=\"module\" src=\"/assets/app.js\">"),
            std::string::npos);
  EXPECT_NE(tab.body().find("<link rel=\"stylesheet\" href=\"/assets/app.css\">"), std::string::npos);
  EXPECT_NE(tab.body().find("<title>Fernwick Dashboard</title>"), std::string::npos);
  EXPECT_EQ(tab.sent_header().Get("Content-Security-Policy"), "frame-ancestors 'none'");
  EXPECT_EQ(tab.sent_header().Get("Cross-Origin-Opener-Policy"), "same-origin");
  EXPECT_EQ(tab.sent_header().Get("Cache-Control"), "no-store");

  for (auto dest : {"iframe", "empty"}) {
    auto other = Get("/needs-you", {{"Cookie", cookie}, {"Sec-Fetch-Dest", dest}});
    ASSERT_EQ(other.status(), 200) << dest;
    EXPECT_EQ(other.body().find("workspace-token"), std::string::npos) << dest;
  }
  auto preload = Get("/", {{"Cookie", cookie}, {"Service-Worker-Navigation-Preload", "true"}});
  EXPECT_EQ(preload.body().find("workspace-token"), std::string::npos);
}

TEST_F(ServerTest, ProductIsEscapedInTheShell) {
  Options o;
  o.host = std::string(kHost);
  o.product = " A&B <\"x'> ";
  o.files = &TinyFiles();
  auto s = Server::New(std::move(o));
  ASSERT_TRUE(s);
  http::Request r = http::Request::Make("GET", "/");
  r.host = std::string(kHost);
  r.header.Set("Cookie", (*s)->SessionCookie() + "=" + (*s)->session());
  http::ResponseRecorder w;
  (*s)->ServeHTTP(w, r);
  EXPECT_NE(w.body().find("<title>A&amp;B &lt;&#34;x&#39;&gt;  Dashboard</title>"), std::string::npos) << w.body();
  EXPECT_NE(w.body().find("content=\" A&amp;B &lt;&#34;x&#39;&gt; \""), std::string::npos);
}

TEST_F(ServerTest, ApiAdmission) {
  const std::string cookie = SessionCookie();
  const std::string token = server->token();
  const std::string wrong = std::string(token.size(), 'A');
  using H = std::initializer_list<std::pair<std::string_view, std::string_view>>;
  struct Case {
    std::string_view name, method, path;
    H headers;
    int status;
  } cases[] = {
      {"app with all three", "POST", "/api/app/actions",
       {{"Cookie", cookie}, {"X-Workspace-Token", token}, {"Origin", kOrigin}}, 204},
      {"app without cookie", "POST", "/api/app/actions", {{"X-Workspace-Token", token}, {"Origin", kOrigin}}, 403},
      {"app without token", "GET", "/api/app/menu", {{"Cookie", cookie}}, 403},
      {"app wrong token", "GET", "/api/app/menu", {{"Cookie", cookie}, {"X-Workspace-Token", wrong}}, 403},
      {"app other loopback origin", "GET", "/api/app/menu",
       {{"Cookie", cookie}, {"X-Workspace-Token", token}, {"Origin", "http://notes.localhost:1212"}}, 403},
      {"app cross-site fetch", "GET", "/api/app/menu",
       {{"Cookie", cookie}, {"X-Workspace-Token", token}, {"Sec-Fetch-Site", "same-site"}}, 403},
      {"folder open as a tab load", "GET", "/api/app/folders/f1/open?path=a.html",
       {{"Cookie", cookie}, {"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-Mode", "navigate"}}, 204},
      {"folder open fetched by script", "GET", "/api/app/folders/f1/open?path=a.html",
       {{"Cookie", cookie}, {"Sec-Fetch-Dest", "empty"}, {"Sec-Fetch-Mode", "cors"}}, 403},
      {"folder open without cookie", "GET", "/api/app/folders/f1/open", {{"Sec-Fetch-Dest", "document"}}, 403},
      {"service api with token only", "GET", "/api/x", {{"X-Workspace-Token", token}}, 204},
      {"service api without token", "GET", "/api/x", {{"Cookie", cookie}}, 403},
      {"service api other origin", "GET", "/api/x",
       {{"X-Workspace-Token", token}, {"Origin", "http://127.0.0.1:1212"}}, 403},
  };
  for (const Case& c : cases) {
    api_paths.clear();
    auto w = Get(c.path, c.headers, c.method);
    EXPECT_EQ(w.status(), c.status) << c.name << ": " << w.body();
    EXPECT_EQ(api_paths.size(), c.status == 204 ? 1u : 0u) << c.name;
  }
}

TEST_F(ServerTest, NoApiHandlerAnswersUnavailable) {
  Options o;
  o.host = std::string(kHost);
  o.files = &TinyFiles();
  auto s = Server::New(std::move(o));
  ASSERT_TRUE(s);
  http::Request r = http::Request::Make("GET", "/api/x");
  r.host = std::string(kHost);
  r.header.Set("X-Workspace-Token", (*s)->token());
  http::ResponseRecorder w;
  (*s)->ServeHTTP(w, r);
  EXPECT_EQ(w.status(), 503);
  EXPECT_EQ(w.sent_header().Get("Retry-After"), "1");
  EXPECT_EQ(w.body(), "{\"error\":\"Service Unavailable\",\"reason\":\"unavailable\"}\n");
}

TEST_F(ServerTest, FilesThumbnailsAndRefusals) {
  auto js = Get("/assets/app.js");
  EXPECT_EQ(js.status(), 200);
  EXPECT_EQ(js.body(), "go();\n");
  EXPECT_EQ(js.sent_header().Get("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(js.sent_header().Get("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(Get("/assets/plex.woff2").sent_header().Get("Content-Type"), "font/woff2");
  // A file beside the application that the manifest does not list.
  EXPECT_EQ(Get("/manifest.json").status(), 404);

  auto svg = Get("/templates/kanban.svg");
  EXPECT_EQ(svg.status(), 200);
  EXPECT_EQ(svg.sent_header().Get("Content-Type"), "image/svg+xml");
  EXPECT_EQ(svg.sent_header().Get("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");
  EXPECT_EQ(Get("/templates/unlisted.svg").body(), "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n");
  EXPECT_EQ(Get("/templates/Kanban.svg").status(), 404);

  auto post = Get("/settings", {}, "POST");
  EXPECT_EQ(post.status(), 405);
  EXPECT_EQ(post.body(), "{\"error\":\"Method Not Allowed\",\"reason\":\"unsupported\"}\n");
  EXPECT_EQ(Get("/nowhere").status(), 404);
  EXPECT_EQ(Get("/favicon.ico").status(), 404);  // no favicon routine given
}

// A recorder that tells whether the body came from a file.
class FileWaysRecorder : public http::ResponseRecorder {
 public:
  base::Status WriteFile(int fd, int64_t offset, int64_t length) override {
    ++files;
    return ResponseWriter::WriteFile(fd, offset, length);  // reads it and writes the bytes
  }
  int files = 0;
};

// Each manifest file's answer is made once: a large one is sent from a
// memory file holding its bytes, a small one as kept bytes; a listed file
// the application lacks is missing, and a listed path that is a page's is
// the page.
TEST(CarriedFiles, LargeOnesComeFromAFileAndPagesStayPages) {
  static const std::string big = [] {
    std::string b(40000, 'x');
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + i % 26);
    return b;
  }();
  static const std::string manifest =
      R"({"version":1,"protocol":1,"package":"0.1.0","entry":{"javascript":"assets/big.js","css":[]},)"
      R"("assets":[{"path":"assets/big.js","bytes":40000,"sha256":"x"},{"path":"assets/small.css","bytes":4,"sha256":"y"},)"
      R"({"path":"assets/gone.js","bytes":1,"sha256":"z"},{"path":"settings","bytes":3,"sha256":"w"}]})";
  static const Files files = {
      {"manifest.json", manifest}, {"assets/big.js", big}, {"assets/small.css", "a{}\n"}, {"settings", "not"}};
  Options o;
  o.host = std::string(kHost);
  o.files = &files;
  auto s = Server::New(std::move(o));
  ASSERT_TRUE(s) << s.error().message();
  struct Case {
    std::string method, path;
    int status;
    std::string body;
    int files;
  } cases[] = {
      {"GET", "/assets/big.js", 200, big, 1},
      {"HEAD", "/assets/big.js", 200, big, 0},  // kept bytes: the server counts them, sends none
      {"GET", "/assets/small.css", 200, "a{}\n", 0},
      {"GET", "/assets/gone.js", 404, "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    http::Request r = http::Request::Make(c.method, c.path);
    r.host = std::string(kHost);
    FileWaysRecorder w;
    (*s)->ServeHTTP(w, r);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_TRUE(w.body() == c.body) << w.body().size() << " bytes";
    EXPECT_EQ(w.files, c.files);
    if (c.status == 200) {
      EXPECT_EQ(w.sent_header().Get("Content-Length"), c.path == "/assets/big.js" ? "40000" : "4");
      EXPECT_EQ(w.sent_header().Get("Cache-Control"), "public, max-age=31536000, immutable");
    }
  }
  // The page path is answered as the page (here: how to open it), not as a file.
  http::Request r = http::Request::Make("GET", "/settings");
  r.host = std::string(kHost);
  FileWaysRecorder w;
  (*s)->ServeHTTP(w, r);
  EXPECT_NE(w.body(), "not");
  EXPECT_NE(w.sent_header().Get("Cache-Control"), "public, max-age=31536000, immutable");
}

TEST_F(ServerTest, Owns) {
  for (std::string_view p : {"/api/x", "/enter", "/", "/settings/folders/f1", "/assets/app.js", "/templates/a-1.svg"}) {
    EXPECT_TRUE(server->Owns(p)) << p;
  }
  for (std::string_view p : {"/index.html", "/assets/other.js", "/settings/x/y", "/api"}) {
    EXPECT_FALSE(server->Owns(p)) << p;
  }
}

TEST_F(ServerTest, CleanMarkClearsSiteDataOnce) {
  Make("", "mark1");
  const std::string cookie = SessionCookie();
  auto enter = Get(TicketOf(*server->EntryURL("/")).insert(0, "/enter?ticket="));
  EXPECT_EQ(enter.sent_header().Get("Clear-Site-Data"), "\"storage\"");
  EXPECT_EQ(enter.sent_header().Values("Set-Cookie").size(), 1u);  // the session only

  auto tab = Get("/", {{"Cookie", cookie}});
  EXPECT_EQ(tab.sent_header().Get("Clear-Site-Data"), "\"storage\"");
  auto cookies = tab.sent_header().Values("Set-Cookie");
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0], "fernwick-origin-clean-1212=mark1; Path=/; Max-Age=34560000; HttpOnly; SameSite=Lax");

  auto cleaned = Get("/", {{"Cookie", cookie + "; fernwick-origin-clean-1212=mark1"}});
  EXPECT_FALSE(cleaned.sent_header().Has("Clear-Site-Data"));
  auto frame = Get("/", {{"Cookie", cookie}, {"Sec-Fetch-Dest", "iframe"}});
  EXPECT_FALSE(frame.sent_header().Has("Clear-Site-Data"));
}

TEST_F(ServerTest, DetourRoundTrip) {
  Make("fernwick-detour.localhost:1212");
  const std::string cookie = SessionCookie();
  // A same-origin tab load goes around through the detour host.
  auto out = Get("/recent?x=1", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}});
  ASSERT_EQ(out.status(), 302);
  std::string loc = out.sent_header().Get("Location");
  const std::string prefix = "http://fernwick-detour.localhost:1212/recent?x=1&detour=";
  ASSERT_TRUE(loc.starts_with(prefix)) << loc;
  std::string ticket = loc.substr(prefix.size());
  // Coming back with the ticket, same-origin: served.
  auto back = Get("/recent?x=1&detour=" + ticket, {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(back.status(), 200);
  // The ticket is spent: the same again goes around once more.
  EXPECT_EQ(Get("/recent?x=1&detour=" + ticket, {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}}).status(), 302);
  // Not same-origin with a ticket: the parameter is dropped.
  auto drop = Get("/recent?detour=abc", {{"Cookie", cookie}, {"Sec-Fetch-Site", "none"}});
  EXPECT_EQ(drop.status(), 302);
  EXPECT_EQ(drop.sent_header().Get("Location"), "/recent");
  // Not same-origin, no ticket: served as it is.
  EXPECT_EQ(Get("/recent", {{"Cookie", cookie}, {"Sec-Fetch-Site", "none"}}).status(), 200);
}

TEST_F(ServerTest, TicketKindsDoNotMix) {
  Make("d.localhost:1212");
  const std::string cookie = SessionCookie();
  // A detour ticket presented at /enter is refused and consumed.
  auto out = Get("/recent", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}});
  std::string loc = out.sent_header().Get("Location");
  std::string detour = loc.substr(loc.find("detour=") + 7);
  EXPECT_EQ(Get("/enter?ticket=" + detour).status(), 403);
  auto back = Get("/recent?detour=" + detour, {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(back.status(), 302);  // consumed: goes around again
  // An entry ticket presented as the detour parameter is refused and consumed.
  std::string entry = TicketOf(*server->EntryURL("/recent"));
  EXPECT_EQ(Get("/recent?detour=" + entry, {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}}).status(), 302);
  EXPECT_EQ(Get("/enter?ticket=" + entry).status(), 403);
}

}  // namespace
}  // namespace fernwick::dashboard
