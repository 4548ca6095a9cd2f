#include "core/served/front/front.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/http/recorder.h"

namespace fernwick::servedfront {
namespace {

constexpr std::string_view kFrontHost = "notes.fernwick.localhost:1212";

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::WriteFile(tmp.Sub("a.txt"), "a"));
    cfg.assets = &servedassets::Product();
    cfg.dashboard = "http://fernwick.localhost:1212";
    cfg.consent.trust.home = tmp.path();
    cfg.workspaceEntry = [this](const std::string& id) { return id == "r1" ? entry : std::string(); };
    cfg.onPageLoad = [this](const std::string&, const std::string& rel) { loads.push_back(rel); };
    auto f = RootServer::NewRootServer("r1", tmp.path(), std::string(kFrontHost), cfg);
    ASSERT_TRUE(f) << f.error().message();
    front = *f;
  }
  http::ResponseRecorder Send(std::string_view method, std::string_view target,
                              std::vector<std::pair<std::string, std::string>> hdr = {}) {
    http::Request r = http::Request::Make(method, target);
    r.host = std::string(kFrontHost);
    for (auto& [k, v] : hdr) {
      if (k == "Host") {
        r.host = v;
      } else {
        r.header.Set(k, v);
      }
    }
    http::ResponseRecorder w;
    front->ServeHTTP(w, r);
    return w;
  }
  base::ScopedTempDir tmp;
  FrontConfig cfg;
  std::string entry;
  std::vector<std::string> loads;
  std::shared_ptr<RootServer> front;
};

TEST_F(FrontTest, FramePolicies) {
  EXPECT_EQ(FramePolicy(""), "frame-ancestors 'self'");
  EXPECT_EQ(FramePolicy("http://fernwick.localhost:1212"),
            "frame-ancestors 'self' http://fernwick.localhost:1212 http://*.localhost:1212");
  EXPECT_EQ(FramePolicy("http://fernwick.localhost"), "frame-ancestors 'self' http://fernwick.localhost");
}

TEST_F(FrontTest, TheGateComesFirst) {
  auto wrong = Send("GET", "/a.txt", {{"Host", "other.fernwick.localhost:1212"}});
  EXPECT_EQ(wrong.status(), 403);
  EXPECT_EQ(wrong.body(), "Invalid Host header");
  EXPECT_EQ(wrong.sent_header().Get("Content-Security-Policy"), front->frame_policy());
  EXPECT_EQ(Send("GET", "/a.txt", {{"Host", "NOTES.fernwick.localhost:1212"}}).status(), 200);
  auto unknown = Send("GET", "/_/nope/x");
  EXPECT_EQ(unknown.status(), 404);
  EXPECT_EQ(unknown.body(), "File not found");
  auto cross = Send("GET", "/_/meta", {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(cross.status(), 403);
  auto data = Send("POST", "/_/sync/data", {{"Origin", "http://evil.localhost"}});
  EXPECT_EQ(data.body(), R"({"msg":"Cross-origin requests are not allowed.","msgType":"error","code":"forbidden"})");
  EXPECT_EQ(Send("POST", "/save", {{"Origin", "null"}}).status(), 403);
  EXPECT_EQ(Send("POST", "/save", {}).status(), 403) << "a bare page-only write from no page";
  auto saved = Send("POST", "/save", {{"Origin", "http://notes.fernwick.localhost:1212"}});
  EXPECT_EQ(saved.status(), 403);
  EXPECT_EQ(saved.body(), R"({"msg":"Save token does not match this document.","msgType":"error"})")
      << "past the gate, the save route refuses a page without a token";
}

// Rows that the page protocol answers later are reached by the same tests
// that will pick them then; what no row takes ends as a file path. The save
// route answers a save without a known token with its own refusal.
TEST_F(FrontTest, RouteTable) {
  const std::vector<std::pair<std::string, std::string>> page = {{"Sec-Fetch-Site", "same-origin"}};
  constexpr int kSaveRefusal = -403;
  struct Case {
    const char* method;
    const char* target;
    int status;
  } cases[] = {
      {"POST", "/_/save", kSaveRefusal},
      {"POST", "/save", kSaveRefusal},
      {"POST", "/_/save/abc", kSaveRefusal},
      {"POST", "/_/save/abc/", kSaveRefusal},
      {"POST", "/_/save/a.b", 404},
      {"POST", "/_/save/a/b", 404},
      {"GET", "/sync", 501},
      {"GET", "/_/sync", 501},
      {"GET", "/_/sync/theirs/x", 404},
      {"GET", "/_/meta", 200},
      {"HEAD", "/_/meta/abc", 401},
      {"GET", "/_/meta/a.b", 404},
      {"GET", "/meta", 404},
      {"GET", "/_/api/notes/todo.html", 404},
      {"GET", "/_/api/", 404},
      {"POST", "/_/reveal/", 403},
      {"POST", "/_/reveal/x/y", 404},
      {"GET", "/_/page-events/t", 404},
      {"HEAD", "/_/page-events/t", 404},
      {"PUT", "/_/versions/x", 404},
      {"GET", "/tailwindcss/a.css", 501},
      {"GET", "/_/presence", 404},
      {"GET", "/_/wispjs/", 404},
      {"DELETE", "/a.txt", 200},
      {"GET", "/notes.html?data=%7B%7D", 404},
      {"GET", "/?x=1&d%61ta", 400},
      {"POST", "/a/B.HTML/x?data=1", 403},
      {"GET", "/a.txt?data=1", 200},
      {"GET", "/?database=1", 200},
      {"GET", "/_/x.html?data=1", 404},
  };
  for (const Case& c : cases) {
    auto got = Send(c.method, c.target, page);
    EXPECT_EQ(got.status(), c.status == kSaveRefusal ? 403 : c.status) << c.method << " " << c.target;
    if (c.status == kSaveRefusal) {
      EXPECT_EQ(got.body(), R"({"msg":"Save token does not match this document.","msgType":"error"})") << c.target;
    }
  }
}

TEST_F(FrontTest, WorkspaceEntryAndPageLoads) {
  EXPECT_EQ(Send("GET", "/").status(), 200) << "no entry: the listing";
  entry = "http://fernwick.localhost:1212/app/r1";
  auto redirect = Send("GET", "/", {{"Sec-Fetch-Dest", "document"}});
  EXPECT_EQ(redirect.status(), 302);
  EXPECT_EQ(redirect.sent_header().Get("Location"), entry);
  EXPECT_EQ(redirect.sent_header().Get("Cache-Control"), "no-store");
  EXPECT_EQ(Send("GET", "/", {{"Sec-Fetch-Dest", "iframe"}}).status(), 200);
  EXPECT_EQ(Send("GET", "/_/", {}).status(), 404) << "the system root is no listing";

  ASSERT_TRUE(base::MkdirAll(tmp.Sub("sub")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("sub/p.html"), "<p>"));
  EXPECT_EQ(Send("GET", "/sub/p.html", {{"Sec-Fetch-Dest", "document"}}).status(), 200);
  EXPECT_EQ(Send("GET", "/sub/p.html", {{"Sec-Fetch-Dest", "iframe"}}).status(), 200);
  EXPECT_EQ(loads, (std::vector<std::string>{"sub/p.html"}));
}

TEST_F(FrontTest, AliasHostsAreRefusedFolders) {
  http::Request r = http::Request::Make("GET", "/");
  r.host = "myapp.localhost:1212";
  WithAliasHost(r, "MyApp.localhost:1212");
  EXPECT_EQ(AliasHost(r), "myapp.localhost:1212");
  http::ResponseRecorder w;
  front->ServeHTTP(w, r);
  EXPECT_EQ(w.status(), 403);
  EXPECT_EQ(w.body(), "Access denied");
  EXPECT_EQ(front->Policy(r).origin, "http://myapp.localhost:1212");
}

TEST(Templates, Names) {
  EXPECT_EQ(TemplateFilename("/__templates/a.css/"), "a.css");
  EXPECT_FALSE(TemplateFilename("/__templates/a/b.css"));
  EXPECT_FALSE(TemplateFilename("/__templates/"));
  EXPECT_FALSE(TemplateFilename("/x/__templates/a.css"));
}

}  // namespace
}  // namespace fernwick::servedfront
