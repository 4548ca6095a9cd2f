#include <gtest/gtest.h>

#include <filesystem>

#include "core/served/answers/answers.h"
#include "core/served/front/front.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/http/recorder.h"

namespace fernwick::servedfront {
namespace {

constexpr std::string_view kPageHtmlHost = "notes.fernwick.localhost:1212";
constexpr std::string_view kAlias = "app.fernwick.localhost:1212";
constexpr std::string_view kRuntimePage =
    "<html><head><script src=\"https://wispjs.fernwick.dev/v1/wisp.js\"></script></head><body>x</body></html>";

constexpr std::string_view kReadableRuntimePage =
    "<html><head><script src=\"https://wispjs.fernwick.dev/v1/wisp.standalone.js\"></script></head></html>";

std::string Tag(std::string_view bytes) { return base::Sha256Hex(bytes).substr(0, 16); }

class PageLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::WriteFile(tmp.Sub("a.html"), "<html lang=en>a</html>"));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("s.html"), "<html>stranger</html>"));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("rt.html"), kRuntimePage));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("rs.html"), kReadableRuntimePage));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("gone.html"),
                                "<html><script src=\"https://wispjs.fernwick.dev/1.4.0/wisp.js\"></script></html>"));
    cfg.assets = &servedassets::Product();
    cfg.consent.trust.home = tmp.path();
    cfg.stranger = [this](const std::string& path) { return path == tmp.Sub("s.html"); };
    auto f = RootServer::NewRootServer("r1", tmp.path(), std::string(kPageHtmlHost), cfg);
    ASSERT_TRUE(f) << f.error().message();
    front = *f;
  }
  http::ResponseRecorder Send(std::string_view method, std::string_view target,
                              std::vector<std::pair<std::string, std::string>> hdr = {}, bool alias = false) {
    http::Request r = http::Request::Make(method, target);
    r.host = std::string(alias ? kAlias : kPageHtmlHost);
    if (alias) WithAliasHost(r, kAlias);
    for (auto& [k, v] : hdr) r.header.Set(k, v);
    http::ResponseRecorder w;
    front->ServeHTTP(w, r);
    return w;
  }
  bool HasToken(const http::ResponseRecorder& w) { return w.body().find("savetoken=") != std::string::npos; }

  base::ScopedTempDir tmp;
  FrontConfig cfg;
  std::shared_ptr<RootServer> front;
};

TEST_F(PageLoads, WhoGetsASaveToken) {
  struct Case {
    const char* name;
    const char* method;
    const char* target;
    std::vector<std::pair<std::string, std::string>> hdr;
    bool alias, token;
  } cases[] = {
      {"document load", "GET", "/a.html", {{"Sec-Fetch-Dest", "document"}}, false, true},
      {"no fetch metadata", "GET", "/a.html", {}, false, true},
      {"frame", "GET", "/a.html", {{"Sec-Fetch-Dest", "iframe"}}, false, false},
      {"source", "GET", "/a.html", {{"Wisp-Source", "1"}}, false, false},
      {"head", "HEAD", "/a.html", {}, false, false},
      {"stranger on the folder's host", "GET", "/s.html", {}, false, false},
      {"stranger through an app's own host", "GET", "/s.html", {}, true, true},
  };
  for (const Case& c : cases) {
    auto w = Send(c.method, c.target, c.hdr, c.alias);
    EXPECT_EQ(w.status(), 200) << c.name;
    EXPECT_EQ(w.sent_header().Get("Vary"), "Wisp-Source") << c.name;
    if (std::string_view(c.method) == "GET") {
      EXPECT_EQ(HasToken(w), c.token) << c.name << ": " << w.body();
      EXPECT_NE(w.body().find("documentetag=\""), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(front->tokens().Lookup(front->TokenFor("s.html"), nullptr), true);
}

TEST_F(PageLoads, AnAppWindowNeverGetsANotModified) {
  auto first = Send("GET", "/a.html");
  const std::string etag = first.sent_header().Get("ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(Send("GET", "/a.html", {{"If-None-Match", etag}}).status(), 304);
  auto app = Send("GET", "/a.html", {{"If-None-Match", etag}, {"User-Agent", "Mozilla/5.0 FernwickApp/1.0"}});
  EXPECT_EQ(app.status(), 200);
  EXPECT_EQ(app.sent_header().Get("Cache-Control"), "no-store");
  EXPECT_EQ(app.body(), first.body());
}

TEST_F(PageLoads, TheRuntimeIsProjectedButTheTagIsTheStoredPages) {
  auto page = Send("GET", "/rt.html");
  EXPECT_NE(page.body().find("/_/wispjs/"), std::string::npos) << page.body();
  EXPECT_NE(page.body().find("wisp-runtime-map"), std::string::npos);
  EXPECT_NE(page.body().find("documentetag=\"" + Tag(kRuntimePage) + "\""), std::string::npos);
  // The product's minified start script is in the page: nothing to fetch.
  const std::string minified(*servedassets::Product().ReadFile(
      std::string(servedassets::kRuntimePrefix) + front->releases().selected + "/wisp.js"));
  EXPECT_NE(page.body().find(minified), std::string::npos);
  EXPECT_NE(page.body().find("/wisp.js\" nomodule>"), std::string::npos) << page.body();
  EXPECT_FALSE(page.sent_header().Has("Link"));
  // The browser is told to fetch the readable one before it parses up to its tag.
  const std::string link = Send("GET", "/rs.html").sent_header().Get("Link");
  EXPECT_TRUE(link.starts_with("</_/wispjs/") && link.ends_with("/wisp.standalone.js>; rel=preload; as=script")) << link;
  auto source = Send("GET", "/rt.html", {{"Wisp-Source", "1"}});
  EXPECT_FALSE(source.sent_header().Has("Link"));
  EXPECT_EQ(source.body(), "<html documentetag=\"" + Tag(kRuntimePage) + "\"" + std::string(kRuntimePage.substr(5)));

  auto gone = Send("GET", "/gone.html");
  EXPECT_EQ(gone.status(), 200);
  EXPECT_EQ(gone.sent_header().Get("Wisp-Runtime-Unavailable"), "release-missing 1.4.0");
  EXPECT_NE(gone.body().find("https://wispjs.fernwick.dev/1.4.0/wisp.js"), std::string::npos);
  EXPECT_FALSE(gone.sent_header().Has("Link"));
}

TEST_F(PageLoads, AChangedPageGetsItsNewTag) {
  const std::string first = "<html>one</html>", second = "<html>two!</html>";
  ASSERT_TRUE(base::WriteFile(tmp.Sub("c.html"), first));
  EXPECT_NE(Send("GET", "/c.html").body().find(Tag(first)), std::string::npos);
  EXPECT_NE(Send("GET", "/c.html").body().find(Tag(first)), std::string::npos) << "known again";
  ASSERT_TRUE(base::WriteFile(tmp.Sub("c.html"), second));
  auto changed = Send("GET", "/c.html");
  EXPECT_NE(changed.body().find(Tag(second)), std::string::npos) << changed.body();
  EXPECT_EQ(changed.sent_header().Get("ETag"), WeakEntityETag(changed.body()));
}

// Every page load closes the file it read: a folder loaded thousands of
// times must not run out of descriptors.
TEST_F(PageLoads, LoadsLeaveNoDescriptorOpen) {
  auto open_fds = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n++;
    return n;
  };
  ASSERT_EQ(Send("GET", "/a.html").status(), 200);
  const size_t before = open_fds();
  for (int i = 0; i < 64; i++) ASSERT_EQ(Send("GET", "/a.html").status(), 200);
  for (int i = 0; i < 64; i++) ASSERT_EQ(Send("GET", "/rt.html", {{"Wisp-Source", "1"}}).status(), 200);
  EXPECT_EQ(open_fds(), before);
}

}  // namespace
}  // namespace fernwick::servedfront
