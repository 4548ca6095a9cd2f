#include "core/program/installed/request_tests.h"

#include <gtest/gtest.h>

#include "core/program/installed/launch.h"
#include "lib/http/url.h"

namespace fernwick::installed {
namespace {

http::Request Req(std::string method, std::string target, std::vector<std::pair<std::string, std::string>> hdr = {}) {
  http::Request r;
  r.method = std::move(method);
  r.target = target;
  r.url = *http::ParseRequestURI(target);
  for (auto& [k, v] : hdr) r.header.Set(k, v);
  return r;
}

TEST(SiteHTMLRel, TheShortestPagePartFollowedByNothingOrASlash) {
  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/_/api/notes/a.html", std::nullopt},
      {"/notes/todo.html", "notes/todo.html"},
      {"/notes/Todo.HTML", "notes/Todo.HTML"},
      {"/notes/todo.html/edit/more", "notes/todo.html"},
      {"/a.html.b/c.html", "a.html.b/c.html"},
      {"/b.fernwick", "b.fernwick"},
      {"/notes/style.css", std::nullopt},
      {"/notes/todo.htmlx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractSiteHTMLRel(c.path), c.want) << c.path;
}

TEST(SiteMarkup, ActiveExtensionsLookThroughCompression) {
  for (const char* p : {"/a.xml", "/a.XML.gz", "/n/a.svg.x/b.rss.br", "/a.htm", "/f.xhtml", "/m.mml", "/r.rdf"}) {
    EXPECT_TRUE(HasActiveSiteMarkupExt(p)) << p;
  }
  for (const char* p : {"/style.css", "/a.gz", "/a.json.gz", "/x.xml/", "/pic.png", "/noext", "/a.html"}) {
    EXPECT_FALSE(HasActiveSiteMarkupExt(p)) << p;
  }
}

TEST(RequestTests, PageLoadsSelfRedirectsAndSameOriginPosts) {
  struct Case {
    std::string name;
    http::Request r;
    bool load, self;
  } cases[] = {
      {"typed into the address bar", Req("GET", "/"), true, true},
      {"sent by its own page", Req("GET", "/", {{"Sec-Fetch-Site", "same-origin"}}), true, true},
      {"from another site", Req("GET", "/", {{"Sec-Fetch-Site", "cross-site"}}), true, false},
      {"a script's fetch", Req("GET", "/a.html", {{"Sec-Fetch-Dest", "empty"}}), false, false},
      {"the page's own data", Req("GET", "/a.html?data"), false, false},
      {"a runtime call", Req("GET", "/a.html", {{"Wisp-Source", "1"}}), false, false},
      {"a post", Req("POST", "/a.html"), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SitePageLoad(c.r), c.load) << c.name;
    EXPECT_EQ(EligibleAppSelfRedirect(c.r), c.self) << c.name;
  }
  const std::string host = "fernwick-dawn.localhost:1212";
  EXPECT_TRUE(SameOriginAppPost(Req("POST", "/_/save", {{"Sec-Fetch-Site", "same-origin"}}), host));
  EXPECT_TRUE(SameOriginAppPost(
      Req("POST", "/_/save", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://FERNWICK-DAWN.localhost:1212"}}),
      host));
  EXPECT_FALSE(SameOriginAppPost(
      Req("POST", "/_/save", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://other.localhost:1212"}}), host));
  EXPECT_FALSE(SameOriginAppPost(Req("POST", "/_/save", {{"Sec-Fetch-Site", "same-site"}}), host));
  EXPECT_FALSE(SameOriginAppPost(Req("POST", "/_/save"), host));
}

TEST(DocumentTitle, FirstTitleDecodedAndTrimmedWithinTheFirst512KiB) {
  EXPECT_EQ(DocumentTitle("<TITLE lang=en>  Tom &amp; Jerry \n</Title><title>second</title>"), "Tom & Jerry");
  EXPECT_EQ(DocumentTitle("<title>one\nline two</title>"), "one\nline two");
  EXPECT_EQ(DocumentTitle("<html><body>no title</body>"), "");
  EXPECT_EQ(DocumentTitle("<title>never closed"), "");
  std::string late(524288, ' ');
  EXPECT_EQ(DocumentTitle(late + "<title>late</title>"), "");
  std::string edge(524288 - 20, ' ');
  EXPECT_EQ(DocumentTitle(edge + "<title>x</title>"), "x");
}

}  // namespace
}  // namespace fernwick::installed
