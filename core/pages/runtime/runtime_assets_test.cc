#include "core/pages/runtime/runtime_assets.h"

#include <gtest/gtest.h>

#include "core/system/log/logger.h"
#include "core/carried/page_runtime/releases.h"
#include "core/carried/page_runtime/runtime_url.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/http/recorder.h"
#include "lib/http/request.h"

namespace fernwick::server::page_runtime {
namespace {

const std::string kHost = "127.0.0.1:1212";
const std::string kHosted = "https://" + std::string(wispruntime::kHostedHost) + "/";

// The carried selected version and the hosted rolling prefix of its major.
std::string Version() { return wispruntime::Builtin().selected; }
std::string Rolling() { return kHosted + "v" + Version().substr(0, Version().find('.')) + "/"; }
std::string Local() { return "/_/wispjs/" + Version() + "/"; }

http::Request Get(std::string target, std::vector<std::pair<std::string, std::string>> headers = {}) {
  http::Request r = http::Request::Make("GET", target);
  r.host = kHost;
  for (const auto& [k, v] : headers) r.header.Add(k, v);
  return r;
}

TEST(HandleRuntimeAsset, ServesCarriedFilesImmutable) {
  auto js = wispruntime::Asset(Version(), "src/save-body.js");
  ASSERT_TRUE(js);
  const std::string etag = "\"" + js->file.sha256 + "\"";
  // %2D is "-": the path is decoded before the lookup.
  for (const std::string& target : {Local() + "src/save-body.js", Local() + "src/save%2Dbody.js?v=1"}) {
    http::ResponseRecorder w;
    HandleRuntimeAsset(w, Get(target));
    EXPECT_EQ(w.status(), 200) << target;
    EXPECT_EQ(w.body(), js->bytes) << target;
    EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(w.sent_header().Get("ETag"), etag);
    EXPECT_EQ(w.sent_header().Get("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(w.sent_header().Get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(w.sent_header().Get("Content-Length"), std::to_string(js->bytes.size()));
  }
  struct Case {
    std::string if_none_match;
    int status;
  };
  for (const Case& c : std::vector<Case>{{etag, 304}, {"W/\"abc\", " + etag + ", \"def\"", 304},
                                         {"\"" + std::string(64, '0') + "\"", 200}, {"*", 200}}) {
    http::ResponseRecorder w;
    HandleRuntimeAsset(w, Get(Local() + "src/save-body.js", {{"If-None-Match", c.if_none_match}}));
    EXPECT_EQ(w.status(), c.status) << c.if_none_match;
    EXPECT_EQ(w.body().empty(), c.status == 304) << c.if_none_match;
  }
}

TEST(HandleRuntimeAsset, MissesAreNotFoundAndNotCached) {
  const std::vector<std::string> targets = {
      "/_/wispjs/v1/wisp.js",                       // rolling major: never local
      Local() + "offline-manifest.json",            // the index is not a release file
      Local() + "nope.js",                          // not listed
      "/_/wispjs/0.0.1/wisp.js",                    // release not carried
      Local() + "%2e%2e/lock.json",                 // encoded dots
      Local() + "src//save-body.js",         // empty segment
      Local(),                                      // no path
      "/_/wispjs/" + Version(),                     // no folder
  };
  for (const std::string& target : targets) {
    http::ResponseRecorder w;
    HandleRuntimeAsset(w, Get(target));
    EXPECT_EQ(w.status(), 404) << target;
    EXPECT_EQ(w.body(), "Not Found") << target;
    EXPECT_EQ(w.sent_header().Get("Cache-Control"), "no-store") << target;
    EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8") << target;
    EXPECT_FALSE(w.sent_header().Has("ETag")) << target;
  }
}

std::string Page(std::string_view src) {
  return "<!doctype html><html><head><script src=\"" + std::string(src) + "\"></script></head><body>x</body></html>";
}

struct Reported {
  std::vector<std::pair<std::string, std::string>> calls;
  RuntimeUnavailableReport Fn() {
    return [this](std::string_view path, std::string_view text) { calls.emplace_back(path, text); };
  }
};

TEST(ProjectForServe, ProjectsAndRoundTripsThroughTheWriteRoad) {
  const std::string carried(wispruntime::Asset(Version(), "wisp.js")->bytes);
  for (const std::string& src : {Rolling() + "wisp.js", kHosted + Version() + "/wisp.js?x=1#y",
                                 Rolling() + "wisp.standalone.js", kHosted + Version() + "/wisp.standalone.js?x=1"}) {
    const std::string page = Page(src);
    http::ResponseRecorder w;
    Reported rep;
    std::string served = ProjectForServe(w, Get("/docs/a.html?x=1"), page, rep.Fn());
    EXPECT_NE(served, page);
    EXPECT_NE(served.find("id=\"wisp-runtime-map\""), std::string::npos);
    EXPECT_NE(served.find("src=\"" + Local() + "wisp."), std::string::npos);
    EXPECT_FALSE(w.header().Has(kRuntimeUnavailableHeader));
    const bool standalone = src.find("standalone") != std::string::npos;
    // The minified start script's text is in the page: nothing to fetch.
    EXPECT_EQ(served.find(carried) != std::string::npos, !standalone) << src;
    // The readable one is fetched early, when its address can stand in the
    // early-fetch header (without a query).
    EXPECT_EQ(w.header().Get("Link"), standalone && src.find('?') == std::string::npos
                                          ? "<" + Local() + "wisp.standalone.js>; rel=preload; as=script"
                                          : "")
        << src;
    EXPECT_TRUE(rep.calls.empty());
    // Saving the served page writes the hosted addresses back, by either host.
    EXPECT_EQ(CanonicalForWriteWithDir(kHost, "", served), page);
    EXPECT_EQ(CanonicalForWriteWithDir("", "", served), page);
  }
  // Where the answer may carry a policy of its own, the start script is
  // deferred and fetched early instead.
  http::ResponseRecorder w;
  Reported rep;
  const std::string page = Page(Rolling() + "wisp.js");
  std::string served = ProjectForServe(w, Get("/docs/a.html"), page, rep.Fn(), false);
  EXPECT_EQ(served.find(carried), std::string::npos);
  EXPECT_NE(served.find("/wisp.js\" defer blocking=\"render\">"), std::string::npos) << served;
  EXPECT_EQ(w.header().Get("Link"), "<" + Local() + "wisp.js>; rel=preload; as=script");
  EXPECT_EQ(CanonicalForWriteWithDir(kHost, "", served), page);
}

TEST(ProjectForServe, LeavesSourceRequestsAndNonUTF8PagesAlone) {
  const std::string page = Page(Rolling() + "wisp.js");
  Reported rep;
  http::ResponseRecorder w1;
  EXPECT_EQ(ProjectForServe(w1, Get("/a.html", {{"Wisp-Source", "1"}}), page, rep.Fn()), page);
  const std::string latin1 = page + "<p>caf\xE9</p>";
  http::ResponseRecorder w2;
  EXPECT_EQ(ProjectForServe(w2, Get("/a.html"), latin1, rep.Fn()), latin1);
  EXPECT_EQ(ProjectRuntimeHTML(latin1, "http://" + kHost + "/a.html"), latin1);
  const std::string local_latin1 = Page(Local() + "wisp.js") + "\xE9";
  EXPECT_EQ(CanonicalForWriteWithDir(kHost, "", local_latin1), local_latin1);
  // Any other value of Wisp-Source projects.
  http::ResponseRecorder w3;
  EXPECT_NE(ProjectForServe(w3, Get("/a.html", {{"Wisp-Source", "0"}}), page, rep.Fn()), page);
}

TEST(ProjectForServe, UnavailableRuntimeIsServedAsItIsAndReported) {
  struct Case {
    std::string page, header;
  };
  const std::vector<Case> cases = {
      {Page(Rolling() + "wisp.js") + Page(kHosted + "0.0.1/wisp.js"), "release-missing 0.0.1," + Version()},
      {Page(Rolling() + "no-such-file.js"), "path-missing "},
  };
  for (const Case& c : cases) {
    http::ResponseRecorder w;
    Reported rep;
    EXPECT_EQ(ProjectForServe(w, Get("/dir/p%20q.html?z"), c.page, rep.Fn()), c.page);
    EXPECT_EQ(w.header().Get(kRuntimeUnavailableHeader), c.header);
    EXPECT_FALSE(w.header().Has("Link"));
    ASSERT_EQ(rep.calls.size(), 1u);
    EXPECT_EQ(rep.calls[0].first, "/dir/p q.html");
    EXPECT_EQ(rep.calls[0].second, c.header);
  }
}

TEST(RuntimeNotices, LogsEachPageAndReasonOnce) {
  base::ScopedTempDir dir("fw-runtime-notices-");
  auto log = logging::Logger::New(dir.Sub("log.txt"));
  ASSERT_TRUE(log);
  RuntimeNotices notices;
  notices.Report(log->get(), "/a.html", "mixed-versions 1.0.0,2.0.0");
  notices.Report(log->get(), "/a.html", "mixed-versions 1.0.0,2.0.0");
  notices.Report(log->get(), "/b.html", "mixed-versions 1.0.0,2.0.0");
  notices.Report(log->get(), "/a.html", "path-missing ");
  (*log)->Close();
  auto text = base::ReadFile(dir.Sub("log.txt"));
  ASSERT_TRUE(text);
  std::vector<std::string> lines;
  for (const std::string& line : base::Split(base::TrimSuffix(*text, "\n"), "\n")) lines.push_back(line.substr(25));
  EXPECT_EQ(lines, (std::vector<std::string>{"Serving /a.html with public runtime URLs: mixed-versions 1.0.0,2.0.0",
                                             "Serving /b.html with public runtime URLs: mixed-versions 1.0.0,2.0.0",
                                             "Serving /a.html with public runtime URLs: path-missing "}));
  EXPECT_FALSE(notices.Remember("/b.html", "mixed-versions 1.0.0,2.0.0"));
}

TEST(ProjectRuntimeHTML, PushedPagesCarryNoMapBlock) {
  const std::string page = Page(Rolling() + "wisp.js");
  std::string pushed = ProjectRuntimeHTML(page, "http://" + kHost + "/a.html");
  EXPECT_EQ(pushed, Page(Local() + "wisp.js"));
  EXPECT_EQ(ProjectRuntimeHTML(Page("/app.js"), "http://" + kHost + "/a.html"), Page("/app.js"));
}

TEST(CanonicalForWriteWithDir, FindsTheHostInThePage) {
  const std::string exact = kHosted + Version() + "/wisp.js";
  struct Case {
    std::string host, page, want;
  };
  const std::vector<Case> cases = {
      // Zip export: no host given, taken from the first loopback local address.
      {"", Page("http://localhost:7/_/wispjs/" + Version() + "/wisp.js"), Page(exact)},
      {"", Page("http://127.0.0.1:9/_/wispjs/" + Version() + "/wisp.js") + Page("http://127.0.0.1:8" + Local() + "wisp.js"),
       Page(exact) + Page("http://127.0.0.1:8" + Local() + "wisp.js")},
      // No absolute local address: "localhost"; relative ones still go back.
      {"", Page(Local() + "wisp.js"), Page(exact)},
      {"", Page("http://localhost" + Local() + "wisp.js"), Page(exact)},
      // A given host wins; addresses of other hosts stay.
      {kHost, Page("http://127.0.0.1:9" + Local() + "wisp.js"), Page("http://127.0.0.1:9" + Local() + "wisp.js")},
      {kHost, Page("http://" + kHost + Local() + "wisp.js"), Page(exact)},
      {"", Page("/app.js"), Page("/app.js")},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalForWriteWithDir(c.host, "", c.page), c.want) << c.page;
}

TEST(RuntimeHostOf, FirstLoopbackLocalAddress) {
  EXPECT_EQ(RuntimeHostOf("x http://127.0.0.1:1212/_/wispjs/ y http://localhost/_/wispjs/"), "127.0.0.1:1212");
  EXPECT_EQ(RuntimeHostOf("HTTP://LOCALHOST:80/_/WISPJS/"), "localhost:80");
  EXPECT_EQ(RuntimeHostOf("xhttp://127.0.0.1/_/wispjs/"), "localhost");  // no word boundary
  EXPECT_EQ(RuntimeHostOf("http://127.0.0.1:123456/_/wispjs/"), "localhost");
  EXPECT_EQ(RuntimeHostOf("http://example.com/_/wispjs/"), "localhost");
}

}  // namespace
}  // namespace fernwick::server::page_runtime
