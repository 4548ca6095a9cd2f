#include <gtest/gtest.h>

#include <filesystem>

#include "core/served/front/front.h"
#include "lib/base/file_util.h"
#include "lib/http/recorder.h"

namespace fernwick::servedfront {
namespace {

constexpr std::string_view kPageAuthHost = "notes.fernwick.localhost:1212";
constexpr std::string_view kSecret = "service-secret";

using PageAuthHeaders = std::vector<std::pair<std::string, std::string>>;

class PageAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp.Sub("x"));
    for (const char* rel : {"a.html", "Notes.html", "notes.html", "other.html", "x/a.html"})
      ASSERT_TRUE(base::WriteFile(tmp.Sub(rel), rel)) << rel;
    cfg.assets = &servedassets::Product();
    cfg.consent.trust.home = tmp.path();
    cfg.pageTokensChanged = [this](bool urgent) { signals.push_back(urgent); };
    cfg.serviceSecret = [this] { return secret; };
    auto f = RootServer::NewRootServer("r1", tmp.path(), std::string(kPageAuthHost), cfg);
    ASSERT_TRUE(f) << f.error().message();
    front = *f;
  }
  static http::Request Req(const PageAuthHeaders& hdr, std::string_view target = "/_/save") {
    http::Request r = http::Request::Make("POST", target);
    r.host = std::string(kPageAuthHost);
    for (auto& [k, v] : hdr) r.header.Add(k, v);
    return r;
  }
  std::optional<std::string> Authorize(const PageAuthHeaders& hdr, std::string_view route_token, std::string_view target,
                                       std::string_view page_url = "") {
    http::Request r = Req(hdr);
    return front->AuthorizePageTarget(r, route_token, target, page_url);
  }

  base::ScopedTempDir tmp;
  FrontConfig cfg;
  std::string secret;
  std::vector<bool> signals;
  std::shared_ptr<RootServer> front;
};

TEST_F(PageAuth, PageWritesNeedTheTokenOfTheirTarget) {
  EXPECT_EQ(front->TokenFor("x/%2e%2e/a.html"), "");
  EXPECT_EQ(front->TokenFor("x/../a.html"), "");
  const std::string a = front->TokenFor("a.html");
  const std::string n = front->TokenFor("Notes.html");
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(front->TokenFor("notes.html"), n) << "one token per path, whatever its case";
  const std::string self = "http://" + std::string(kPageAuthHost) + "/a.html";

  struct Case {
    const char* name;
    PageAuthHeaders hdr;
    std::string route, target, page;
    std::optional<std::string> rel;
  } cases[] = {
      {"header token", {{"Save-Token", a}}, "", "a.html", "", "a.html"},
      {"route token", {}, a, "a.html", "", "a.html"},
      {"both agree", {{"Save-Token", " " + a + " "}}, a, "a.html", "", "a.html"},
      {"route against header", {{"Save-Token", n}}, a, "a.html", "", std::nullopt},
      {"no token", {}, "", "a.html", "", std::nullopt},
      {"unknown token", {{"Save-Token", std::string(64, 'f')}}, "", "a.html", "", std::nullopt},
      {"token in the query never counts", {}, "", "a.html", "/a.html?token=" + a, std::nullopt},
      {"no target names the token's page", {{"Save-Token", a}}, "", "", "", "a.html"},
      {"another target", {{"Save-Token", a}}, "", "other.html", "", std::nullopt},
      {"the target in another case", {{"Save-Token", a}}, "", "A.html", "", "A.html"},
      {"the other of two files", {{"Save-Token", n}}, "", "notes.html", "", std::nullopt},
      {"the file itself", {{"Save-Token", n}}, "", "Notes.html", "", "Notes.html"},
      {"own page address", {{"Save-Token", a}, {"Document-URL", self}}, "", "a.html", self, "a.html"},
      {"relative page address", {{"Page-URL", "/a.html?x=1"}}, a, "a.html", "", "a.html"},
      {"another page of the folder", {{"Save-Token", a}, {"Document-URL", "/other.html"}}, "", "a.html", "",
       std::nullopt},
      {"a page on another host", {{"Save-Token", a}, {"Document-URL", "http://other.fernwick.localhost:1212/a.html"}},
       "", "a.html", "", std::nullopt},
      {"a backslash", {{"Save-Token", a}, {"Document-URL", "/x\\..\\a.html"}}, "", "a.html", "", std::nullopt},
      {"dots", {{"Save-Token", a}, {"Page-URL", "/x/%2e%2e/a.html"}}, "", "a.html", "", std::nullopt},
      {"the route's page address", {{"Save-Token", a}}, "", "a.html", "/other.html", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Authorize(c.hdr, c.route, c.target, c.page), c.rel) << c.name;
}

TEST_F(PageAuth, OldPathsVouchUntilRetaken) {
  const std::string a = front->TokenFor("a.html");
  std::filesystem::rename(tmp.Sub("a.html"), tmp.Sub("b.html"));
  front->tokens().Move("a.html", "b.html", false);
  const PageAuthHeaders old_page = {{"Save-Token", a}, {"Document-URL", "/a.html"}};
  EXPECT_EQ(Authorize(old_page, "", ""), "b.html");
  EXPECT_EQ(Authorize(old_page, "", "b.html"), "b.html");
  EXPECT_EQ(Authorize(old_page, "", "a.html"), std::nullopt) << "the old path is no target";
  ASSERT_TRUE(base::WriteFile(tmp.Sub("a.html"), "new"));
  EXPECT_EQ(Authorize(old_page, "", ""), std::nullopt) << "a new a.html took the path back";
  EXPECT_EQ(Authorize({{"Save-Token", a}, {"Document-URL", "/b.html"}}, "", ""), "b.html");

  signals.clear();
  front->tokens().Retire("b.html", false);
  EXPECT_EQ(signals, std::vector<bool>{true});
  EXPECT_EQ(Authorize({{"Save-Token", a}}, "", "b.html"), std::nullopt);
}

TEST_F(PageAuth, TheServiceBearerPassesOnlyOnTheFoldersOwnHost) {
  const PageAuthHeaders bearer = {{"Authorization", "Bearer " + std::string(kSecret)}};
  EXPECT_EQ(Authorize(bearer, "", "other.html"), std::nullopt) << "no service attached";
  secret = std::string(kSecret);
  EXPECT_EQ(Authorize(bearer, "", "other.html"), "other.html");
  EXPECT_EQ(Authorize(bearer, "", "", "http://x/docs/p.html"), "docs/p.html");
  EXPECT_EQ(Authorize(bearer, "", ""), "");
  EXPECT_EQ(Authorize({{"Authorization", "Bearer service-secreT"}}, "", "other.html"), std::nullopt);
  EXPECT_EQ(Authorize({{"Authorization", "Bearer service-secret2"}}, "", "other.html"), std::nullopt);
  http::Request through_app = Req(bearer);
  WithAliasHost(through_app, "myapp.localhost:1212");
  EXPECT_FALSE(front->FromService(through_app));
  EXPECT_EQ(front->AuthorizePageTarget(through_app, "", "other.html", ""), std::nullopt);

  // The gate lets the service's bare page-only write through, and only it.
  http::ResponseRecorder w;
  http::Request from_service = Req(bearer, "/save");
  front->ServeHTTP(w, from_service);
  EXPECT_NE(w.status(), 403) << w.body();
  http::ResponseRecorder refused;
  http::Request stranger = Req({{"Authorization", "Bearer nope"}}, "/save");
  front->ServeHTTP(refused, stranger);
  EXPECT_EQ(refused.status(), 403);
}

TEST_F(PageAuth, DataWritesFromPagesNeedTheHeaderToken) {
  const std::string a = front->TokenFor("a.html");
  struct Case {
    const char* name;
    PageAuthHeaders hdr;
    bool passes;
  } cases[] = {
      {"no browser headers", {}, true},
      {"a page without token", {{"Sec-Fetch-Site", "same-origin"}}, false},
      {"an origin without token", {{"Origin", "http://notes.fernwick.localhost:1212"}}, false},
      {"a page with the token", {{"Sec-Fetch-Site", "same-origin"}, {"Save-Token", a}}, true},
      {"a page with the token of another page", {{"Origin", "x"}, {"Save-Token", front->TokenFor("other.html")}},
       false},
  };
  for (const Case& c : cases) {
    http::ResponseRecorder w;
    http::Request r = Req(c.hdr, "/_/api/a.html");
    EXPECT_EQ(front->AuthorizeAPIWrite(w, r, "a.html"), c.passes) << c.name;
    if (!c.passes) {
      EXPECT_EQ(w.status(), 403) << c.name;
      EXPECT_EQ(w.body(), kSaveTokenRequired) << c.name;
      EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/json; charset=utf-8");
    } else {
      EXPECT_EQ(w.body(), "") << c.name;
    }
  }
}

}  // namespace
}  // namespace fernwick::servedfront
