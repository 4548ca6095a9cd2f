#include "core/pages/server/server.h"

#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/pages/server/request_log.h"
#include "core/pages/server/mounted_site.h"
#include "core/pages/server/test_support.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/http/listener.h"
#include "lib/http/recorder.h"
#include "lib/http/server.h"

namespace fernwick::server {
namespace {

using testing::CaseFlag;
using testing::RawRequest;
using testing::RawResponse;
using testing::ScopedEnv;
using testing::TempHome;
using testing::Headers;
using testing::MountedSite;

const Headers kSameOrigin = {{"Sec-Fetch-Site", "same-origin"}};


struct RouteCase {
  std::string method, target;
  bool same_origin;
  std::string feature;
  int built_status = 0;  // the status of a built route's answer to this bare request (0: not built)
};

// One request per route of the table, in its order.
const RouteCase kRouteCases[] = {
    {"GET", "/_/read/tok", false, "reading a document by its token", 401},  // no document has the token
    {"POST", "/_/save/tok", true, "page saves", 401},
    {"POST", "/_/unsaved/tok", true, "unsaved-changes reports", 401},
    {"POST", "/_/recalc/tok", true, "recalculation notes", 401},
    {"POST", "/_/upload/tok", true, "uploads", 401},
    {"GET", "/_/meta/tok", false, "page meta", 401},
    {"GET", "/_/blockeditor-state/tok", false, "block-editor page state", 401},
    {"GET", "/_/data-loss/tok", false, "data-loss notices", 401},
    {"POST", "/_/data-loss/tok", true, "data-loss choices", 401},
    {"GET", "/_/meta", false, "host meta", 200},
    {"GET", "/_/versions/tok", false, "version lists", 401},
    {"GET", "/_/version/tok/v1.html", false, "version reads", 401},
    {"POST", "/_/restore/tok/v1.html", true, "version restores", 401},
    {"GET", "/_/copies/tok", false, "recovery copy lists", 401},
    {"GET", "/_/copies/tok/c1", false, "recovery copy reads", 401},
    {"PUT", "/_/copies/tok/c1", true, "recovery copy writes", 401},
    {"POST", "/_/copies/tok/c1/done", true, "recovery copy completion", 401},
    {"POST", "/_/reveal/tok", true, "the reveal action", 401},
    {"POST", "/_/open/tok", true, "the open action", 401},
    {"POST", "/_/page-call/tok", true, "page commands", 404},
    {"POST", "/_/agent-send/tok", true, "agent sends", 403},
    {"GET", "/_/page-events/tok", true, "page command events", 404},
    {"POST", "/_/service-call/tok", true, "service calls", 404},
    {"GET", "/_/service-events/tok", true, "service events", 404},
    {"POST", "/_/versions-folder/tok", true, "the versions-folder action", 401},
    {"POST", "/_/export/tok", true, "document export", 401},
    {"POST", "/_/new-document/tok", true, "new documents from a page", 401},
    {"POST", "/_/install-app/tok", true, "app install offers", 401},
    {"POST", "/_/open-app/tok", true, "opening installed apps", 401},
    {"GET", "/_/sync", true, "the live-sync stream", 400},  // no page address,
    {"POST", "/_/sync", true, "live-sync saves", 404},  // no page address,
    {"GET", "/_/sync/worker.js", false, "the live-sync worker script", 200},
    {"GET", "/_/live-sync/stream", true, "the live-sync stream", 400},
    {"POST", "/_/live-sync/save", true, "live-sync saves", 404},
    {"POST", "/_/open-request", true, "open requests of the read-only banner", 400},  // no nonce
    {"POST", "/_/workspace-request/tok", true, "folder trust requests", 401},
    {"GET", "/_/api", false, "the data interface", 400},             // no path
    {"GET", "/_/api/items/0", false, "the data interface", 404},     // not a data document
    {"POST", "/_/api", false, "data writes", 415},        // no JSON type
    {"POST", "/_/api/items", false, "data writes", 415},
    {"GET", "/_/wire/subscribe", false, "the page helper bus", 404},  // no document named
    {"POST", "/_/wire/send", false, "the page helper bus", 415},      // no JSON type
    {"GET", "/_/uploads/assets-1/a.png", false, "the uploads library", 404},
    {"GET", "/_/wispjs/1.2.3/src/core.js", false, "page runtime assets", 404},  // no such release
    {"GET", "/_/appscript/x/y.js", false, "cached app scripts", 404},  // no such copy
    {"GET", "/tailwindcss/page.css", false, "the utility-CSS route", 200},  // empty: no page
    {"GET", "/notes/a.html", false, "serving documents", 403},  // no folder of the site holds it
    {"POST", "/notes/a.html", false, "data writes by page path", 405},  // no data key
};

TEST_F(MountedSite, EveryRouteIsReachedWithItsMethodAndGate) {
  int same_origin_routes = 0;
  for (const auto& c : kRouteCases) {
    SCOPED_TRACE(c.method + " " + c.target);
    same_origin_routes += c.same_origin ? 1 : 0;
    RawResponse bare = Send(c.method, c.target);
    if (c.built_status) {
      if (c.same_origin) EXPECT_EQ(bare.status, 403);
      else EXPECT_EQ(bare.status, c.built_status);
      EXPECT_EQ(Send(c.method, c.target, kSameOrigin).status, c.built_status);
      continue;
    }
    if (c.same_origin) {
      EXPECT_EQ(bare.status, 403);
      EXPECT_EQ(bare.body, "Forbidden\n");
    } else {
      EXPECT_EQ(bare.status, 501);
    }
    RawResponse r = Send(c.method, c.target, kSameOrigin);
    EXPECT_EQ(r.status, 501);
    EXPECT_TRUE(base::Contains(r.body, "Not built yet: " + c.feature + " (")) << r.body;
    if (c.method == "GET") {
      RawResponse head = Send("HEAD", c.target, kSameOrigin);
      EXPECT_EQ(head.status, 501);
    }
  }
  EXPECT_EQ(same_origin_routes, 26);
}

TEST_F(MountedSite, MethodsNoPatternTakesAre405WithAllow) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"PUT", "/notes/a.html", "GET, HEAD, POST"},
      {"DELETE", "/_/save/tok", "GET, HEAD, POST"},
      {"PUT", "/_/meta", "GET, HEAD, POST"},
      {"DELETE", "/_/copies/tok/c1", "GET, HEAD, POST, PUT"},
      {"PATCH", "/_/wire/subscribe", "GET, HEAD, POST"},
  };
  for (const auto& [method, target, allow] : cases) {
    RawResponse r = Send(method, target, kSameOrigin);
    EXPECT_EQ(r.status, 405) << method << " " << target;
    EXPECT_EQ(r.headers["allow"], allow) << method << " " << target;
  }
  // A GET of a token path that only POST routes take falls to the file route.
  RawResponse fall = Send("GET", "/_/save/tok");
  EXPECT_EQ(fall.status, 403);
  EXPECT_EQ(fall.headers["x-fernwick-error"], "read-access-required");
}

TEST_F(MountedSite, HostGateRefusesForeignHostsWithoutALogLine) {
  const std::string refused[] = {
      fmt::format("Notes.localhost:{}", port),
      fmt::format("127.0.0.1:{}", port),
      fmt::format("notes.localhost:{}", port + 1),
      "notes.localhost",
  };
  for (const auto& h : refused) {
    RawResponse r = Send("GET", "/_/meta", {}, h);
    EXPECT_EQ(r.status, 403) << h;
    EXPECT_EQ(r.body, "Forbidden\n");
    EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
  }
  RawResponse cross = Send("POST", "/_/save/tok", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://evil.example"}});
  EXPECT_EQ(cross.status, 403);
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(MountedSite, SameOriginGateChecksTheOrigin) {
  EXPECT_EQ(Send("POST", "/_/save/tok", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "null"}}).status, 403);
  EXPECT_EQ(Send("POST", "/_/save/tok", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://" + host}}).status,
            401);
  EXPECT_EQ(Send("POST", "/_/save/tok", {{"Sec-Fetch-Site", "same-site"}}).status, 403);
}

TEST_F(MountedSite, LogLinesRedactTokensAndDropQueries) {
  const std::string token = "Zm9vYmFyYmF6cXV4cXV1eHF1dXhxdXV4cXV1eHF1dXg";
  Send("POST", "/_/save/" + token + "?etag=abc", kSameOrigin);
  Send("GET", "/_/version/" + token + "/2024-01-02.html");
  Send("GET", "/_/copies/" + token + "/c1");
  Send("GET", "/_/meta");
  Send("GET", "/notes/a.html?token=" + token);
  Send("PUT", "/notes/a.html");
  Send("POST", "/_/reveal/" + token);  // refused by the same-origin gate, still logged
  Send("GET", "/_/meta", {}, "evil.localhost:1");

  auto lines = LogMessages();
  const std::string want[] = {
      "POST /_/save/<redacted> 401",    "GET /_/version/<redacted> 401", "GET /_/copies/<redacted> 401",
      "GET /_/meta 200",                "GET /notes/a.html 403",         "PUT /notes/a.html 405",
      "POST /_/reveal/<redacted> 403",
  };
  ASSERT_EQ(lines.size(), std::size(want));
  re2::RE2 elapsed("[0-9]+(\\.[0-9]+)?(ns|µs|ms|s)");
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with(want[i] + " ")) << lines[i];
    EXPECT_TRUE(re2::RE2::FullMatch(lines[i].substr(want[i].size() + 1), elapsed)) << lines[i];
    EXPECT_FALSE(base::Contains(lines[i], token)) << lines[i];
  }
}

TEST(RequestLog, RedactionAndElapsedTimes) {
  const std::pair<std::string, std::string> paths[] = {
      {"/_/save/abc", "/_/save/<redacted>"},
      {"/_/version/abc/v1.html", "/_/version/<redacted>"},
      {"/_/helper-setup/abc", "/_/helper-setup/<redacted>"},
      {"/_/versions-folder/abc", "/_/versions-folder/<redacted>"},
      {"/_/meta", "/_/meta"},
      {"/_/save", "/_/save"},
      {"/notes/a.html", "/notes/a.html"},
      {"/a\n2026-01-01T00:00:00.000Z forged", "/a\\x0a2026-01-01T00:00:00.000Z forged"},
      {"/a\r\x1b[2J\x7f\\b", "/a\\x0d\\x1b[2J\\x7f\\\\b"},
      {"/caf\xc3\xa9", "/caf\xc3\xa9"},
  };
  for (const auto& [in, want] : paths) EXPECT_EQ(RedactPath(in), want);
  using std::chrono::nanoseconds;
  const std::pair<int64_t, std::string> times[] = {
      {0, "0s"},          {999, "999ns"},           {1'250'000, "1.25ms"},      {850'000, "850µs"},
      {1'000, "1µs"},     {2'500'000'000, "2.5s"},  {60'500'000'000, "1m0.5s"}, {3'600'000'000'000, "1h0m0s"},
      {1'000'001, "1.000001ms"},
  };
  for (const auto& [ns, want] : times) EXPECT_EQ(FormatElapsed(nanoseconds(ns)), want);
}

// A writer that tells which way body bytes reached it.
class WaysRecorder : public http::ResponseRecorder {
 public:
  base::Status WriteKept(std::string_view data, std::shared_ptr<const void>) override {
    ways += "kept;";
    return Write(data);
  }
  base::Status WriteFile(int, int64_t, int64_t length) override {
    ways += "file:" + std::to_string(length) + ";";
    return base::Ok();
  }
  std::string ways;
};

TEST(RequestLog, KeptBytesAndFilesReachTheConnectionAsTheyAre) {
  struct Case {
    std::string name;
    std::function<void(http::ResponseWriter&)> answer;
    std::string ways, body;
    int status;
  };
  const std::vector<Case> cases = {
      {"kept", [](http::ResponseWriter& w) { (void)w.WriteKept("css", nullptr); }, "kept;", "css", 200},
      {"file", [](http::ResponseWriter& w) { (void)w.WriteFile(3, 0, 7); }, "file:7;", "", 200},
      {"status then kept",
       [](http::ResponseWriter& w) {
         w.WriteHeader(203);
         (void)w.WriteKept("x", nullptr);
       },
       "kept;", "x", 203},
  };
  base::ScopedTempDir tmp("fw-request-log-");
  for (const Case& c : cases) {
    const std::string path = tmp.Sub(c.name + ".log");
    auto log = logging::Logger::New(path);
    ASSERT_TRUE(log.has_value()) << c.name;
    http::Handler h = LoggingMiddleware(log->get(), [&c](http::ResponseWriter& w, http::Request&) { c.answer(w); });
    WaysRecorder w;
    http::Request r;
    r.method = "GET";
    r.url.path = "/";
    h(w, r);
    EXPECT_EQ(w.ways, c.ways) << c.name;
    EXPECT_EQ(w.body(), c.body) << c.name;
    EXPECT_EQ(w.status(), c.status) << c.name;
    (*log)->Close();
    const std::string line = base::ReadFile(path).value_or("");
    EXPECT_TRUE(base::Contains(line, "GET / " + std::to_string(c.status) + " ")) << c.name << ": " << line;
  }
}

TEST_F(MountedSite, DocumentAndPageURLsMustNameTheTokensDocument) {
  std::string doc = home.Write("notes/plan.html");
  auto f = *reg->Register(doc, session::ViaOpened);
  const std::string base = "http://" + host;
  struct Case {
    std::string name;
    Headers headers;
    bool ok;
  };
  const Case cases[] = {
      {"no headers", {}, true},
      {"exact", {{"Document-URL", base + "/notes/plan.html"}}, true},
      {"host in other case, tail cut", {{"Document-URL", "http://" + base::ToUpper(host) + "/notes/plan.html/edit?x#y"}}, true},
      {"path only", {{"Page-URL", "/notes/plan.html"}}, true},
      {"unclean path", {{"Page-URL", base + "/notes/x/../plan.html"}}, true},
      {"spaces around", {{"Page-URL", "  " + base + "/notes/plan.html  "}}, true},
      {"empty header skipped", {{"Document-URL", "   "}}, true},
      {"other host", {{"Document-URL", "http://other.localhost/notes/plan.html"}}, false},
      {"https", {{"Document-URL", "https://" + host + "/notes/plan.html"}}, false},
      {"root only", {{"Document-URL", base + "/"}}, false},
      {"other document", {{"Document-URL", base + "/notes/other.html"}}, false},
      {"above home", {{"Page-URL", base + "/../notes/plan.html"}}, true},  // cleaning keeps it under "/"
      {"unparsable", {{"Document-URL", "http://%zz/notes/plan.html"}}, false},
      {"page URL disagrees", {{"Document-URL", base + "/notes/plan.html"}, {"Page-URL", base + "/a.html"}}, false},
  };
  for (const auto& c : cases) {
    http::Request r = http::Request::Make("POST", "/_/save/" + f->Token());
    r.host = host;
    for (const auto& [k, v] : c.headers) r.header.Add(k, v);
    http::ResponseRecorder w;
    EXPECT_EQ(srv->site().TokenMatchesDocumentURL(w, r, *f), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(w.status(), 403) << c.name;
      EXPECT_EQ(w.body(),
                "{\"code\":\"forbidden\",\"error\":\"document URL does not match token\","
                "\"msg\":\"document URL does not match token\",\"ok\":false}\n");
      EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/json");
    }
  }

  // After a move the old address still names the document while nothing is there.
  std::string moved = home.At("notes/moved.html");
  ASSERT_TRUE(base::Rename(doc, moved).has_value());
  ASSERT_TRUE(reg->MoveRegistration(doc, moved));
  auto check = [&](const std::string& url) {
    http::Request r = http::Request::Make("POST", "/_/save/" + f->Token());
    r.host = host;
    r.header.Add("Page-URL", url);
    http::ResponseRecorder w;
    return srv->site().TokenMatchesDocumentURL(w, r, *f);
  };
  EXPECT_TRUE(check(base + "/notes/moved.html"));
  EXPECT_TRUE(check(base + "/notes/plan.html"));
  home.Write("notes/plan.html", "someone else");
  EXPECT_FALSE(check(base + "/notes/plan.html"));
}

TEST_F(MountedSite, LifecycleAndSetters) {
  EXPECT_EQ(srv->Port(), port);
  EXPECT_EQ(srv->Host(), host);
  auto start = srv->Start();
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().message(), "server: a hosted server has no listener; route to it with ServeHTTP");

  srv->AddPrivateDir("");
  EXPECT_TRUE(srv->PrivateDirs().empty());
  srv->AddPrivateDir(home.Outside("offline"));
  EXPECT_EQ(srv->PrivateDirs().size(), 1u);

  EXPECT_EQ(srv->UploadsDir(), home.Outside("data/uploads"));
  EXPECT_TRUE(base::IsDir(srv->UploadsDir()));
  const std::pair<std::string, bool> internal[] = {
      {home.Outside("config/versions/abc/x.html"), true},
      {home.Outside("CONFIG/Versions/abc/x.html"), true},  // the store's folder ignores case
      {home.Outside("config"), true},
      {home.Outside("config/fernwick.json"), true},
      {home.Outside("offline/a.js"), true},
      {home.Outside("data/uploads/assets-1/a.png"), true},
      {home.Outside("data/other"), false},
      {home.At("notes/a.html"), false},
  };
  for (const auto& [path, want] : internal) EXPECT_EQ(srv->site().IsInternal(path), want) << path;

  for (auto h : {"notes.localhost", "notes.localhost:http", "notes.localhost:"}) {
    auto other = Server::NewHosted(h, {}, reg, nullptr, nullptr);
    EXPECT_EQ(other->Port(), 0) << h;
  }
}

TEST_F(MountedSite, ShutdownLetsARunningGuardJobEnd) {
  std::atomic<int> done{0};
  std::promise<void> go, started;
  auto gate = go.get_future().share();
  srv->GuardQueue().Do("id:a", [&, gate] {
    started.set_value();
    gate.wait();
    ++done;
  });
  started.get_future().wait();
  std::thread releaser([&] { go.set_value(); });
  ASSERT_TRUE(srv->Shutdown(base::Background()));
  releaser.join();
  EXPECT_EQ(done.load(), 1);
  ASSERT_TRUE(srv->Close());
}

// A guard job that does not end cannot hold the site's shutdown nor its
// destruction: the jobs behind it are dropped and logged.
TEST_F(MountedSite, StuckGuardJobCannotHoldTheShutdown) {
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto started = std::make_shared<std::promise<void>>();
  auto ran = std::make_shared<std::atomic<int>>(0);
  srv->GuardQueue().Do("id:a", [released, started] {
    started->set_value();
    released.wait();
  });
  srv->GuardQueue().Do("id:a", [ran] { ++*ran; });
  started->get_future().wait();
  ASSERT_TRUE(srv->Shutdown(base::WithTimeout(base::Background(), std::chrono::milliseconds(50))));
  ASSERT_TRUE(srv->Close());  // stops once: no second wait
  srv.reset();
  EXPECT_EQ(ran->load(), 0);
  auto log = LogMessages();
  auto has = [&](std::string_view want) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return base::Contains(l, want); });
  };
  EXPECT_TRUE(has("dataguard: shutting down; dropped 1 queued job of id:a")) << base::Join(log, "\n");
  EXPECT_TRUE(has("Data guard: a job was still running when the site stopped; not waiting for it"));
  release->set_value();
}

TEST(ServerHooks, AppWindowDocumentsAndOfferedFeatures) {
  struct Case {
    Headers headers;
    bool want;
  };
  const Case cases[] = {
      {{{"User-Agent", "Mozilla/5.0 FernwickApp/1.0"}}, true},
      {{{"User-Agent", "Mozilla/5.0 FernwickApp/1.0"}, {"Sec-Fetch-Dest", "document"}}, true},
      {{{"User-Agent", "Mozilla/5.0 FernwickApp/1.0"}, {"Sec-Fetch-Dest", "image"}}, false},
      {{{"User-Agent", "Mozilla/5.0"}}, false},
  };
  for (const auto& c : cases) {
    http::Request r = http::Request::Make("GET", "/a.html");
    for (const auto& [k, v] : c.headers) r.header.Add(k, v);
    EXPECT_EQ(site::Site::IsAppWindowDocument(r), c.want);
  }

  CaseFlag flag(false);
  TempHome home;
  ScopedEnv data_dir("FERNWICK_APP_DATA_DIR", home.Outside("data").c_str());
  auto srv = Server::NewHosted("a.localhost:1", {}, session::Manager::New(home.path()), nullptr, nullptr);
  Hooks h;
  h.PageCall = [](const base::Context&, const PageCallRef&, std::string_view) { return CallAnswer{200, "{}"}; };
  h.ServiceEvents = [](const base::Context&, const PageCallRef&, const FrameSender&) {};
  srv->SetHooks(h);
  EXPECT_FALSE(srv->site().OffersCommands());
  EXPECT_FALSE(srv->site().OffersServices());
  h.PageEvents = [](const base::Context&, const PageCallRef&, const FrameSender&) {};
  h.ServiceCall = h.PageCall;
  srv->SetHooks(h);
  EXPECT_TRUE(srv->site().OffersCommands());
  EXPECT_TRUE(srv->site().OffersServices());
}

TEST(UploadsLibrary, FolderFollowsTheDataDirectory) {
  TempHome home;
  ScopedEnv home_env("HOME", home.path().c_str());
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  {
    ScopedEnv data("FERNWICK_APP_DATA_DIR", (home.Outside("data") + "//x/..").c_str());
    EXPECT_EQ(*Server::UploadsLibraryDir(), home.Outside("data/uploads"));
  }
  for (const char* value : {"relative/data", ""}) {
    ScopedEnv data("FERNWICK_APP_DATA_DIR", value);
    EXPECT_EQ(*Server::UploadsLibraryDir(), home.At(".local/share/fernwick/uploads")) << value;
  }
  ScopedEnv data("FERNWICK_APP_DATA_DIR", nullptr);
  {
    ScopedEnv xdg_set("XDG_DATA_HOME", home.Outside("xdg").c_str());
    EXPECT_EQ(*Server::UploadsLibraryDir(), home.Outside("xdg/fernwick/uploads"));
  }
  auto made = Server::ResolvedUploadsLibraryDir();
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(*made, home.At(".local/share/fernwick/uploads"));
  EXPECT_TRUE(base::IsDir(*made));
}

}  // namespace
}  // namespace fernwick::server
