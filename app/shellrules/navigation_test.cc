#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shellrules/nav_address.h"
#include "app/shellrules/nav_policy.h"
#include "app/shellrules/window_address.h"

namespace fernwick::app::shellrules {
namespace {

using A = SafariNavAction;

std::optional<http::URL> U(std::string_view text) { return SafariNavigation::ParseAddress(text); }

TEST(SafariNavigation, WindowDecisionsAtTheCorePort) {
  using namespace SafariNavigation;
  struct Case {
    std::optional<std::string> target;
    bool mainFrame;
    bool gesture;
    A want;
  };
  const std::vector<Case> cases = {
      {"http://notes.localhost:4545/a.html", true, false, A::allowInWindow},
      {"http://notes.localhost:4545/a.html", false, false, A::allowInWindow},
      {"http://127.0.0.1:4545/x", true, false, A::allowInWindow},
      {"http://notes.localhost:4545/x%2Fy", true, true, A::cancel},
      {"http://notes.localhost:4545/x%5cy", false, true, A::cancel},
      {"http://u@notes.localhost:4545/a.html", true, true, A::cancel},
      {"https://example.com/", true, true, A::openInBrowser},
      {"https://example.com/", true, false, A::cancel},
      {"https://example.com/", false, false, A::allowInWindow},
      {"http://notes.localhost:9999/a.html", true, true, A::openInBrowser},
      {"about:blank", true, false, A::allowInWindow},
      {"about:Blank?x#y", true, false, A::allowInWindow},
      {"about:srcdoc", true, true, A::cancel},
      {"about:srcdoc", false, false, A::allowInWindow},
      {"about:/x", false, false, A::cancel},
      {"data:text/html,hi", true, true, A::cancel},
      {"data:text/html,hi", false, false, A::allowInWindow},
      {"blob:http://notes.localhost:4545/1", false, false, A::allowInWindow},
      {"mailto:", true, true, A::cancel},
      {"mailto:a@b.c", true, true, A::openInBrowser},
      {"mailto:a@b.c", true, false, A::cancel},
      {"mailto:a@b.c", false, true, A::cancel},
      {"file:///etc/passwd", true, true, A::cancel},
      {"javascript:alert(1)", false, true, A::cancel},
      {std::nullopt, true, true, A::cancel},
  };
  for (const Case& c : cases) {
    std::optional<http::URL> target = c.target ? U(*c.target) : std::nullopt;
    ASSERT_EQ(target.has_value(), c.target.has_value()) << *c.target;
    EXPECT_EQ(rawValue(decideInSafariWindow(target, 4545, c.mainFrame, c.gesture)), rawValue(c.want))
        << c.target.value_or("(none)") << " main " << c.mainFrame << " gesture " << c.gesture;
  }
}

TEST(SafariNavigation, ReachAndOwnersDecideOtherOrigins) {
  using namespace SafariNavigation;
  SafariNavRequest r{.origin = "http://notes.localhost:4545", .documentPath = "/docs/page.html", .owner = "team",
                     .reach = {"https://*.example.com", "https://api.other.org"}};
  struct Case {
    std::string target;
    bool mainFrame;
    bool gesture;
    A want;
  };
  const std::vector<Case> cases = {
      {"https://b.a.example.com/x", false, false, A::allowInWindow},
      {"https://example.com/x", false, false, A::cancel},
      {"https://b.example.com:8443/x", false, false, A::cancel},
      {"http://b.example.com/x", false, false, A::cancel},
      {"https://API.other.org./x", false, false, A::allowInWindow},
      {"https://b.example.com/", true, true, A::openInBrowser},
      {"https://example.com/", true, true, A::askOpenInBrowser},
      {"https://example.com/", true, false, A::cancel},
      // Same origin: the document, its folder and paths below it stay.
      {"http://notes.localhost:4545/docs/page.html/more", false, false, A::allowInWindow},
      {"http://notes.localhost:4545/docs/other.html", false, false, A::cancel},
      {"http://notes.localhost:4545/elsewhere.html", true, true, A::askOpenInBrowser},
      {"mailto:a@b.c", true, true, A::askOpenInBrowser},
  };
  for (const Case& c : cases) {
    r.target = U(c.target);
    r.mainFrame = c.mainFrame;
    r.gesture = c.gesture;
    EXPECT_EQ(rawValue(decide(r)), rawValue(c.want)) << c.target << " main " << c.mainFrame;
  }
  // A second "*" in a pattern matches nothing; an origin that does not parse is another origin.
  r.reach = {"https://*.*.example.com"};
  r.target = U("https://b.a.example.com/");
  r.mainFrame = false;
  EXPECT_EQ(decide(r), A::cancel);
  r.origin = "::not a url";
  r.owner = "yours";
  r.target = U("http://notes.localhost:4545/docs/page.html");
  r.mainFrame = true;
  r.gesture = true;
  EXPECT_EQ(decide(r), A::openInBrowser);
}

TEST(SafariNavigation, RawValuesAreExact) {
  using namespace SafariNavigation;
  EXPECT_EQ(safariNavActionFrom("AskOpenInBrowser"), A::askOpenInBrowser);
  EXPECT_EQ(safariNavActionFrom("cancel"), std::nullopt);
  EXPECT_EQ(rawValue(A::allowInWindow), "AllowInWindow");
}

TEST(SafariNavigation, LoopbackChecks) {
  using namespace SafariNavigation;
  struct Case {
    std::string url;
    int port;
    bool localhost, local;
  };
  const std::vector<Case> cases = {
      {"http://X.LocalHost.:4545/", 4545, true, true},
      {"http://localhost:4545/", 4545, false, true},
      {"http://127.0.0.1:4545/", 4545, false, true},
      {"http://u@x.localhost:4545/", 4545, false, false},
      {"http://u:p@x.localhost:4545/", 4545, false, false},
      {"http://.localhost:4545/", 4545, false, false},
      {"http://x.localhost/", 4545, false, false},
      {"http://x.localhost:4546/", 4545, false, false},
      {"https://x.localhost:4545/", 4545, false, false},
      {"http://[::1]:4545/", 4545, false, false},
      {"http://x.localhost:0/", 0, false, false},
      {"http://x.localhost:4545/a%2Fb", 4545, false, false},
      {"http://x.localhost:4545/a\\b", 4545, false, false},
  };
  for (const Case& c : cases) {
    auto url = U(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(isFernwickLocalhost(*url, c.port), c.localhost) << c.url;
    EXPECT_EQ(isFernwickLocal(*url, c.port), c.local) << c.url;
  }
  EXPECT_TRUE(isFernwickHostAndPort(*U("http://u@x.localhost:4545/a%2Fb"), 4545));
}

TEST(SafariNavigation, HostsPathsAndOrigins) {
  using namespace SafariNavigation;
  EXPECT_EQ(cleanHost("Notes.LocalHost."), "notes.localhost");
  EXPECT_EQ(cleanHost("."), std::nullopt);
  EXPECT_EQ(cleanHost("a.."), "a.");
  EXPECT_EQ(cleanHost(std::nullopt), std::nullopt);
  EXPECT_EQ(cleanDocumentPath("a//b/./c/../d"), "/a/b/d");
  EXPECT_EQ(cleanDocumentPath("a/../../../c"), "/c");
  EXPECT_EQ(cleanDocumentPath(""), "/");
  EXPECT_EQ(normalizedOrigin(*U("HTTP://Example.COM:80/x")), "http://example.com");
  EXPECT_EQ(normalizedOrigin(*U("https://example.com:80/")), "https://example.com:80");
  EXPECT_EQ(normalizedOrigin(*U("http://[::1]:8080/")), "http://[::1]:8080");
  EXPECT_EQ(normalizedOrigin(*U("http://u@example.com/")), std::nullopt);
  EXPECT_EQ(normalizedOrigin(*U("ftp://example.com/")), std::nullopt);
  EXPECT_EQ(normalizedOriginString(""), std::nullopt);

  struct Case {
    std::string url;
    std::string doc;
    bool want;
  };
  const std::vector<Case> cases = {
      {"http://h/docs/page.html", "/docs/page.html", true},
      {"http://h/docs/./page.html", "/docs/page.html", true},
      {"http://h/docs/page.html/more", "/docs/page.html", true},
      {"http://h/docs/page.htmlx", "/docs/page.html", false},
      {"http://h/docs/other.html", "/docs/page.html", false},
      {"http://h/docs%2Fpage.html", "/docs/page.html", false},
      {"http://h/docs/page.html%2fmore", "/docs/page.html", false},
      {"http://h/docs\\page.html", "/docs/page.html", false},
      {"http://h/", "/", true},
      {"http://h/a", "/", false},
      {"http://h/a", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matchesDocumentPath(*U(c.url), c.doc), c.want) << c.url << " " << c.doc;
}

TEST(SafariNavigation, WindowsFollowTheCore) {
  using namespace SafariNavigation;
  // moved changes only the port text.
  auto m = moved(*U("http://notes.localhost:4545/a.html?q=1#f"), 4545, 5000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->String(), "http://notes.localhost:5000/a.html?q=1#f");
  EXPECT_EQ(moved(*U("http://localhost:4545/x"), 4545, 5000)->String(), "http://localhost:5000/x");
  EXPECT_EQ(moved(*U("http://notes.localhost:4546/a"), 4545, 5000), std::nullopt);
  EXPECT_EQ(moved(*U("https://notes.localhost:4545/a"), 4545, 5000), std::nullopt);
  EXPECT_EQ(moved(*U("https://example.com/"), 4545, 5000), std::nullopt);

  // The dashboard window is reused after the core moved; documents by their path.
  EXPECT_TRUE(reusesDashboardWindow(*U("http://fernwick.localhost:5000/"), U("http://dashboard.fernwick.localhost:4545/x"), 5000));
  EXPECT_FALSE(reusesDashboardWindow(*U("http://fernwick.localhost:5000/"), U("http://notes.localhost:5000/"), 5000));
  EXPECT_FALSE(reusesDashboardWindow(*U("http://fernwick.localhost:5000/"), std::nullopt, 5000));
  EXPECT_TRUE(matchesOpenDocument(*U("http://notes.localhost:5000/"), U("http://notes.localhost:5000/"), 5000));
  EXPECT_FALSE(matchesOpenDocument(*U("http://notes.localhost:5000/"), U("http://notes.localhost:5000/a.html"), 5000));
  EXPECT_TRUE(matchesOpenDocument(*U("http://notes.localhost:5000/a.html"), U("http://notes.localhost:5000/a.html/x"), 5000));
  EXPECT_FALSE(matchesOpenDocument(*U("http://notes.localhost:5000/a.html"), U("http://other.localhost:5000/a.html"), 5000));
  EXPECT_FALSE(matchesOpenDocument(*U("http://fernwick.localhost:5000/"), U("http://fernwick.localhost:5000/"), 5000));
}

TEST(SafariNavigation, ReloadCopyTitleAndDownloads) {
  using namespace SafariNavigation;
  const int port = 4545;
  EXPECT_EQ(reloadTarget(U("http://n.localhost:4545/a.html/view/2"), U("http://n.localhost:4545/a.html"), port)->String(),
            "http://n.localhost:4545/a.html");
  EXPECT_EQ(reloadTarget(U("http://n.localhost:4545/a.html"), U("http://n.localhost:4545/a.html"), port), std::nullopt);
  EXPECT_EQ(reloadTarget(U("http://n.localhost:4545/docs/x"), U("http://n.localhost:4545/docs"), port), std::nullopt);
  EXPECT_EQ(reloadTarget(U("http://n.localhost:4545/a.js/x"), U("http://n.localhost:4545/a.js"), port), std::nullopt);
  EXPECT_EQ(reloadTarget(U("http://m.localhost:4545/a.html/x"), U("http://n.localhost:4545/a.html"), port), std::nullopt);
  EXPECT_EQ(reloadTarget(std::nullopt, std::nullopt, port), std::nullopt);
  EXPECT_EQ(reloadTarget(U("about:blank"), U("http://n.localhost:4545/a.html"), port)->String(),
            "http://n.localhost:4545/a.html");

  EXPECT_EQ(copyableAddress(U("http://fernwick.localhost:4545/enter?token=abc#x"), std::nullopt),
            "http://fernwick.localhost:4545/");
  EXPECT_EQ(copyableAddress(U("http://n.localhost:4545/enter?token=abc#x"), std::nullopt),
            "http://n.localhost:4545/enter?token=abc#x");
  EXPECT_EQ(copyableAddress(U("about:blank"), U("http://n.localhost:4545/a.html")), "http://n.localhost:4545/a.html");
  EXPECT_EQ(copyableAddress(std::nullopt, std::nullopt), std::nullopt);

  EXPECT_EQ(initialTitle(*U("http://dashboard.fernwick.localhost:4545/x.html")), "Fernwick");
  EXPECT_EQ(initialTitle(*U("http://notes.localhost:4545/docs/a.html")), "a.html");
  EXPECT_EQ(initialTitle(*U("http://notes.localhost:4545/")), "notes.localhost");
  EXPECT_EQ(initialTitle(*U("about:blank")), "blank");

  EXPECT_TRUE(downloadStaysLocal(*U("blob:http://n.localhost:4545/1"), port));
  EXPECT_TRUE(downloadStaysLocal(*U("http://n.localhost:4545/f.csv"), port));
  EXPECT_FALSE(downloadStaysLocal(*U("https://example.com/f.csv"), port));
  EXPECT_FALSE(downloadStaysLocal(*U("http://n.localhost:4546/f.csv"), port));
}

TEST(SafariNavigation, GesturesAndRecentInput) {
  using namespace SafariNavigation;
  EXPECT_TRUE(isUserGesture(std::nullopt, NavigationType::linkActivated));
  EXPECT_FALSE(isUserGesture(std::nullopt, NavigationType::other));
  EXPECT_FALSE(isUserGesture(false, NavigationType::linkActivated));
  EXPECT_TRUE(isUserGesture(true, NavigationType::other));
  const loop::Time now{std::chrono::seconds(100)};
  EXPECT_TRUE(recentInput(now - std::chrono::milliseconds(4900), now));
  EXPECT_FALSE(recentInput(now - std::chrono::seconds(5), now));
  EXPECT_FALSE(recentInput(std::nullopt, now));
}

}  // namespace
}  // namespace fernwick::app::shellrules
