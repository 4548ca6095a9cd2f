#include <gtest/gtest.h>

#include "core/served/front/forward.h"
#include "core/served/front/front.h"
#include "lib/base/file_util.h"

namespace fernwick::servedfront {
namespace {

constexpr std::string_view kHost = "notes.fernwick.localhost:1212";
constexpr std::string_view kPage = R"(<!doctype html><html lang="en" savetoken="old" FernwickToken='old'><p>x</p></html>)";

TEST(FramedPageLoad, OnlyFramesOfAnotherOriginThatAreNotTheRuntimesOwn) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    bool framed;
  } cases[] = {
      {"cross-site frame", {{"Sec-Fetch-Dest", "iframe"}, {"Sec-Fetch-Site", "cross-site"}}, true},
      {"same-site frame", {{"Sec-Fetch-Dest", "iframe"}, {"Sec-Fetch-Site", "same-site"}}, true},
      {"same-origin frame", {{"Sec-Fetch-Dest", "iframe"}, {"Sec-Fetch-Site", "same-origin"}}, false},
      {"a document, not a frame", {{"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-Site", "cross-site"}}, false},
      {"no fetch metadata", {}, false},
      {"the runtime's own fetch",
       {{"Sec-Fetch-Dest", "iframe"}, {"Sec-Fetch-Site", "cross-site"}, {"Wisp-Source", "1"}},
       false},
      {"another Wisp-Source", {{"Sec-Fetch-Dest", "iframe"}, {"Sec-Fetch-Site", "cross-site"}, {"Wisp-Source", "0"}},
       true},
  };
  for (const Case& c : cases) {
    http::Request r = http::Request::Make("GET", "/a.html?workspace-frame=1");
    for (const auto& [k, v] : c.headers) r.header.Set(k, v);
    EXPECT_EQ(FramedPageLoad(r), c.framed) << c.what;
  }
}

class FramedAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::WriteFile(tmp.Sub("a.html"), "<html></html>"));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("app.html"), "<html></html>"));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("s.html"), "<html></html>"));
    cfg.assets = &servedassets::Product();
    cfg.dashboard = "http://fernwick.localhost:1212";
    cfg.consent.trust.home = tmp.path();
    cfg.stranger = [this](const std::string& path) { return path == tmp.Sub("s.html"); };
    cfg.documentPolicy = [this](const std::string& path, const std::string& address) {
      return path == tmp.Sub("app.html") ? "script-src 'self' " + address : std::string();
    };
    cfg.appScripts = [this](const std::string& path, std::string page, const std::string&) {
      return path == tmp.Sub("app.html") ? page + "<script src=/app.js></script>" : page;
    };
    auto f = RootServer::NewRootServer("r1", tmp.path(), std::string(kHost), cfg);
    ASSERT_TRUE(f) << f.error().message();
    front = *f;
  }
  base::ScopedTempDir tmp;
  FrontConfig cfg;
  std::shared_ptr<RootServer> front;
};

TEST_F(FramedAnswerTest, PoliciesAndTokensAsAPageLoadHere) {
  const std::string address = "http://" + std::string(kHost) + "/a.html?workspace-frame=1";
  const std::string token = front->TokenFor("a.html");
  const std::string app_token = front->TokenFor("app.html");
  ASSERT_EQ(token.size(), 64u);
  auto with_token = [](const std::string& t) {
    return R"(<!doctype html><html savetoken=")" + t + R"(" fernwicktoken=")" + t + R"(" lang="en"><p>x</p></html>)";
  };
  struct Case {
    const char* what;
    std::string rel;
    bool framed;
    std::string body;
    std::vector<std::string> policies;  // Content-Security-Policy values added
  } cases[] = {
      {"a page framed by another origin gets its token", "a.html", true, with_token(token), {}},
      {"a page shown in its own origin is left alone", "a.html", false, std::string(kPage), {}},
      {"a stranger's page is sandboxed and gets no token", "s.html", true, std::string(kPage), {"sandbox"}},
      {"an installed app's page: its policy, scripts and token", "app.html", true,
       with_token(app_token) + "<script src=/app.js></script>", {"script-src 'self' " + address}},
      {"an installed app's page in its own origin: only its policy", "app.html", false, std::string(kPage),
       {"script-src 'self' " + address}},
      {"a page that is not there is passed on", "gone.html", true, std::string(kPage), {}},
      {"a path that leaves the folder is passed on", "../a.html", true, std::string(kPage), {}},
  };
  for (const Case& c : cases) {
    http::Header h;
    h.Set("Content-Security-Policy", "frame-ancestors http://fernwick.localhost:1212");
    const std::string body = front->FramedAnswer(c.rel, address, h, std::string(kPage), c.framed);
    EXPECT_EQ(body, c.body) << c.what;
    std::vector<std::string> want{"frame-ancestors http://fernwick.localhost:1212"};
    want.insert(want.end(), c.policies.begin(), c.policies.end());
    EXPECT_EQ(h.Values("Content-Security-Policy"), want) << c.what;
  }
}

}  // namespace
}  // namespace fernwick::servedfront
