#include "core/served/answers/gate.h"

#include <gtest/gtest.h>

#include "lib/http/recorder.h"

namespace fernwick::servedfront {
namespace {

constexpr std::string_view kGateHost = "notes.fernwick.localhost:1212";
constexpr std::string_view kOrigin = "http://notes.fernwick.localhost:1212";
constexpr std::string_view kRefused = R"({"msg":"Cross-origin requests are not allowed.","msgType":"error"})";
constexpr std::string_view kRefusedData =
    R"({"msg":"Cross-origin requests are not allowed.","msgType":"error","code":"forbidden"})";

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  GateResult gate;
  http::ResponseRecorder w;
};

Outcome Gate(std::string_view method, std::string_view target, const Headers& hdr, std::string_view host = kGateHost,
            bool from_service = false) {
  http::Request r = http::Request::Make(method, target);
  r.host = std::string(host);
  for (auto& [k, v] : hdr) r.header.Add(k, v);
  Outcome o;
  o.gate = GateFor(o.w, r, OriginPolicy{std::string(kGateHost), std::string(kOrigin)}, from_service);
  return o;
}

TEST(Gate, RefusalsInOrder) {
  struct Case {
    const char* name;
    const char* method;
    const char* target;
    Headers hdr;
    const char* host;
    int status;
    std::string_view body;
  } cases[] = {
      {"no port", "GET", "/a.html", {}, "notes.fernwick.localhost", 403, kInvalidHost},
      {"other port", "GET", "/a.html", {}, "notes.fernwick.localhost:1213", 403, kInvalidHost},
      {"host before origin", "POST", "/save", {{"Origin", "null"}}, "x:1212", 403, kInvalidHost},
      {"origin with slash", "POST", "/_/save/x", {{"Origin", "http://notes.fernwick.localhost:1212/"}}, nullptr, 403,
       kRefused},
      {"null origin", "POST", "/_/save/x", {{"Origin", "null"}}, nullptr, 403, kRefused},
      {"same-site write", "POST", "/_/save/x", {{"Origin", kOrigin.data()}, {"Sec-Fetch-Site", "same-site"}},
       nullptr, 403, kRefused},
      {"cross-site write", "PUT", "/a.txt", {{"Sec-Fetch-Site", "cross-site"}}, nullptr, 403, kRefused},
      {"other origin delete", "DELETE", "/a.txt", {{"Origin", "http://other.fernwick.localhost:1212"}}, nullptr, 403,
       kRefused},
      {"only the first origin counts", "PATCH", "/a.txt", {{"Origin", "null"}, {"Origin", kOrigin.data()}}, nullptr,
       403, kRefused},
      {"data route marked", "POST", "/_/sync/data?x=1", {{"Origin", "null"}}, nullptr, 403, kRefusedData},
      {"data route read marked", "GET", "/_/sync/data", {{"Sec-Fetch-Site", "cross-site"}}, nullptr, 403,
       kRefusedData},
      {"below data route unmarked", "POST", "/_/sync/data/more", {{"Origin", "null"}}, nullptr, 403, kRefused},
      {"upper-case segment", "GET", "/_/SAVE", {}, nullptr, 404, "File not found"},
      {"unknown segment", "GET", "/_/nosuch", {}, nullptr, 404, "File not found"},
      {"bare system prefix", "GET", "/_/", {}, nullptr, 404, "File not found"},
      {"unknown before fetch site", "GET", "/_/nosuch", {{"Sec-Fetch-Site", "cross-site"}}, nullptr, 404,
       "File not found"},
      {"cross-site system read", "GET", "/_/meta/abc", {{"Sec-Fetch-Site", "cross-site"}}, nullptr, 403, kRefused},
      {"same-site system read", "GET", "/_/versions/a.html", {{"Sec-Fetch-Site", "same-site"}}, nullptr, 403,
       kRefused},
      {"page-only system write from no page", "POST", "/_/save/x", {}, nullptr, 403, kRefused},
      {"bare save from no page", "POST", "/save", {}, nullptr, 403, kRefused},
      {"bare sync from no page", "POST", "/sync", {}, nullptr, 403, kRefused},
      {"bare live save from no page", "POST", "/live-sync/save", {}, nullptr, 403, kRefused},
      {"upload from no page", "PUT", "/_/upload", {}, nullptr, 403, kRefused},
  };
  for (const Case& c : cases) {
    Outcome o = Gate(c.method, c.target, c.hdr, c.host ? c.host : kGateHost);
    EXPECT_FALSE(o.gate.ok) << c.name;
    EXPECT_EQ(o.w.status(), c.status) << c.name;
    EXPECT_EQ(o.w.body(), c.body) << c.name;
    EXPECT_FALSE(o.w.sent_header().Has("Set-Cookie")) << c.name;
    EXPECT_EQ(o.w.sent_header().Get("X-Powered-By"), "Express") << c.name;
    EXPECT_EQ(o.w.sent_header().Get("Content-Type"),
              c.body.starts_with("{") ? "application/json; charset=utf-8" : "text/html; charset=utf-8")
        << c.name;
  }
}

TEST(Gate, PassesWithRoutePathAndCookies) {
  struct Case {
    const char* name;
    const char* method;
    const char* target;
    Headers hdr;
    const char* host;
    bool from_service;
    std::string path;
    bool system;
  } cases[] = {
      {"host in another case", "GET", "/a.html", {}, "NOTES.fernwick.localhost:1212", false, "/a.html", false},
      {"plain write", "POST", "/a.txt", {}, nullptr, false, "/a.txt", false},
      {"own origin", "POST", "/_/save/x", {{"Origin", "HTTP://Notes.fernwick.localhost:1212"}}, nullptr, false,
       "/save/x", true},
      {"page by fetch site", "POST", "/_/save/x", {{"Sec-Fetch-Site", "same-origin"}}, nullptr, false, "/save/x",
       true},
      {"typed in", "GET", "/_/meta", {{"Sec-Fetch-Site", "none"}}, nullptr, false, "/meta", true},
      {"not page-only", "POST", "/_/api/a.html", {}, nullptr, false, "/api/a.html", true},
      {"cross-site plain read", "GET", "/a.html", {{"Sec-Fetch-Site", "cross-site"}}, nullptr, false, "/a.html",
       false},
      {"not a system path", "POST", "/_save", {}, nullptr, false, "/_save", false},
      {"service write", "POST", "/_/save/x", {}, nullptr, true, "/save/x", true},
      {"service bare save", "POST", "/save", {}, nullptr, true, "/save", false},
      {"encoded query mark", "GET", "/_/meta%3Fx", {}, nullptr, false, "/meta?x", true},
  };
  for (const Case& c : cases) {
    Outcome o = Gate(c.method, c.target, c.hdr, c.host ? c.host : kGateHost, c.from_service);
    ASSERT_TRUE(o.gate.ok) << c.name << ": " << o.w.status() << " " << o.w.body();
    EXPECT_EQ(o.gate.path, c.path) << c.name;
    EXPECT_EQ(o.gate.system, c.system) << c.name;
    EXPECT_EQ(o.w.header().Values("Set-Cookie"),
              (std::vector<std::string>{std::string(kAdminCookie), std::string(kLoggedInCookie)}))
        << c.name;
    EXPECT_EQ(o.w.body(), "") << c.name;
  }
}

TEST(Gate, ServiceStillPassesHostAndOrigin) {
  EXPECT_EQ(Gate("POST", "/_/save/x", {}, "x:1", true).w.status(), 403);
  EXPECT_EQ(Gate("POST", "/_/save/x", {{"Origin", "null"}}, kGateHost, true).w.body(), kRefused);
  EXPECT_EQ(Gate("POST", "/_/nosuch", {}, kGateHost, true).w.status(), 404);
}

TEST(Gate, RouteTables) {
  EXPECT_EQ(SystemRouteSegment("/save/abc"), "save");
  EXPECT_EQ(SystemRouteSegment("save?x"), "save");
  EXPECT_EQ(SystemRouteSegment("/sync#f"), "sync");
  EXPECT_EQ(SystemRouteSegment("/"), "");
  int page_only = 0, known = 0;
  for (std::string_view s : {"save", "live-sync", "sync", "wire", "data-loss", "unsaved", "api", "meta", "upload",
                             "install-app", "open-app", "uploads", "versions", "version", "restore", "wispjs",
                             "appscript", "presence", "blockeditor-state", "reveal", "open", "page-call",
                             "page-events", "agent-send", "service-call", "service-events", "versions-folder",
                             "export", "code-editor", "duplicate"}) {
    known += KnownSystemSegment(s);
    page_only += IsPageOnlyWriteRoute("/" + std::string(s) + "/x", true);
  }
  EXPECT_EQ(known, 30);
  EXPECT_EQ(page_only, 19);
  for (std::string_view s : {"wire", "api", "meta", "uploads", "versions", "version", "wispjs", "appscript",
                             "blockeditor-state", "page-events", "service-events"})
    EXPECT_FALSE(IsPageOnlyWriteRoute("/" + std::string(s), true)) << s;
  EXPECT_FALSE(KnownSystemSegment("Save"));
  EXPECT_FALSE(KnownSystemSegment(""));
  EXPECT_TRUE(IsPageOnlyWriteRoute("/live-sync/save", false));
  EXPECT_FALSE(IsPageOnlyWriteRoute("/live-sync/stream", false));
  EXPECT_FALSE(IsPageOnlyWriteRoute("/save/x", false));
  EXPECT_FALSE(IsPageOnlyWriteRoute("/nosuch", true));

  for (std::string_view p : {"/meta", "/presence", "/sync/data", "/sync/worker.js", "/sync/data-worker.js", "/api",
                             "/api/a.html", "/uploads/x", "/versions/a.html", "/version/a.html/v", "/restore/a/b"}) {
    EXPECT_FALSE(BareAllowed(p, false)) << p;
    EXPECT_TRUE(BareAllowed(p, true)) << p;
  }
  for (std::string_view p : {"/save", "/sync", "/live-sync/save", "/apix", "/meta/x", "/uploads"})
    EXPECT_TRUE(BareAllowed(p, false)) << p;
}

}  // namespace
}  // namespace fernwick::servedfront
