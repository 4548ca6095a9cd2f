#include "app/shellrules/fallback_rules.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "app/shellrules/file_types.h"
#include "app/shellrules/nav_address.h"

namespace fernwick::app::shellrules {
namespace {


struct Routing {
  int browserCalls = 0;
  std::vector<std::string> lookups;
  std::optional<bool> answer;
};

void Ask(Routing& run, std::string_view url, std::optional<std::string> browser, std::optional<bool> loopback) {
  SafariFallback::shouldUseWindow(
      *SafariNavigation::ParseAddress(url), 4545,
      [&run, browser] {
        ++run.browserCalls;
        return browser;
      },
      [&run, loopback](const std::string& host, std::function<void(bool)> done) {
        run.lookups.push_back(host);
        if (loopback) done(*loopback);
      },
      [&run](bool use) { run.answer = use; });
}

TEST(SafariFallback, OnlySafariAsksTheResolver) {
  using namespace SafariFallback;
  Routing chromium;
  Ask(chromium, "http://notes.localhost:4545/", "chromium", false);
  EXPECT_EQ(chromium.answer, false);
  EXPECT_EQ(chromium.browserCalls, 1);
  EXPECT_TRUE(chromium.lookups.empty());

  Routing resolves;
  Ask(resolves, "http://Notes.LocalHost.:4545/", " COM.APPLE.SAFARI ", true);
  EXPECT_EQ(resolves.answer, false);
  EXPECT_EQ(resolves.lookups, (std::vector<std::string>{"notes.localhost"}));

  Routing unresolved;
  Ask(unresolved, "http://notes.localhost:4545/", "com.apple.SafariTechnologyPreview\n", false);
  EXPECT_EQ(unresolved.answer, true);

  // Loopback names that are not under ".localhost" always go to the browser.
  for (std::string_view url : {"http://localhost:4545/", "http://127.0.0.1:4545/", "http://notes.localhost:4546/"}) {
    Routing r;
    Ask(r, url, "com.apple.safari", false);
    EXPECT_EQ(r.answer, false) << url;
    EXPECT_EQ(r.browserCalls, 0) << url;
  }
  Routing none;
  Ask(none, "http://notes.localhost:4545/", std::nullopt, false);
  EXPECT_EQ(none.answer, false);
  EXPECT_FALSE(isSafariBundleID("  "));
}

TEST(SafariFallback, ADesktopWithoutABrowserOpensTheWindowWithoutALookup) {
  struct Case {
    std::string_view url;
    bool hasBrowser;
    std::optional<std::string> browser;
    bool window;
    int browserAsks;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"http://notes.localhost:4545/a.html", false, "firefox", true, 0},
           {"http://notes.localhost:4545/a.html", true, "firefox", false, 1},
           // Not a core page: the browser, whatever the desktop has.
           {"http://localhost:4545/", false, "firefox", false, 0},
           {"http://notes.localhost:4546/", false, std::nullopt, false, 0},
       }) {
    Routing r;
    int asked = 0;
    SafariFallback::shouldUseWindow(
        *SafariNavigation::ParseAddress(c.url), 4545,
        [&r, &c] {
          ++r.browserCalls;
          return c.browser;
        },
        [&r](const std::string& host, std::function<void(bool)> done) {
          r.lookups.push_back(host);
          done(false);
        },
        [&r](bool use) { r.answer = use; },
        [&asked, &c] {
          ++asked;
          return c.hasBrowser;
        });
    EXPECT_EQ(r.answer, c.window) << c.url;
    EXPECT_EQ(r.browserCalls, c.browserAsks) << c.url;
    EXPECT_LE(asked, 1) << c.url;
    EXPECT_TRUE(r.lookups.empty()) << c.url;
  }
}

TEST(SafariFallback, AddressesAndProxy) {
  using namespace SafariFallback;
  EXPECT_TRUE(isLoopbackIPv4(inet_addr("127.0.0.5")));
  EXPECT_FALSE(isLoopbackIPv4(inet_addr("10.0.0.1")));
  std::array<uint8_t, 16> v6{};
  v6[15] = 1;
  EXPECT_TRUE(isLoopbackIPv6(v6));
  v6[0] = 0xfe;
  EXPECT_FALSE(isLoopbackIPv6(v6));

  EXPECT_EQ(makeProxyConfiguration(0), std::nullopt);
  EXPECT_EQ(makeProxyConfiguration(-1), std::nullopt);
  EXPECT_EQ(makeProxyConfiguration(65536), std::nullopt);
  auto proxy = makeProxyConfiguration(65535);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(*proxy, (ProxyConfiguration{.host = "127.0.0.1", .port = 65535, .matchDomains = {".localhost"},
                                        .allowFailover = false}));
}

TEST(FileTypes, OwnerOfTheDefaultEntry) {
  using namespace SafariFallback;
  using appmodel::FileTypeOwner;
  using FileTypes::DefaultEntry;
  const std::string self = "/opt/fernwick/fernwick-app";
  EXPECT_EQ(FileTypes::ownerOf(std::nullopt, "x.Build", self), FileTypeOwner::other());
  EXPECT_EQ(FileTypes::ownerOf(DefaultEntry{"x.Build.desktop"}, "x.Build", self), FileTypeOwner::fernwick());
  EXPECT_EQ(FileTypes::ownerOf(DefaultEntry{"com.fernwick.Fernwick.desktop"}, "x.Build", self),
            FileTypeOwner::fernwick());
  EXPECT_EQ(FileTypes::ownerOf(DefaultEntry{"com.fernwick.FernwickCandidate.desktop"}, "x.Build", self),
            FileTypeOwner::fernwick());
  // A copy of this app under another entry.
  EXPECT_EQ(FileTypes::ownerOf(DefaultEntry{"mine.desktop", "Mine", self}, "x.Build", self),
            FileTypeOwner::fernwick());
  EXPECT_EQ(FileTypes::ownerOf(DefaultEntry{"firefox.desktop", "Firefox", "/usr/lib/firefox/firefox"}, "x.Build", self),
            FileTypeOwner::other("Firefox"));
  EXPECT_EQ(FileTypes::ownerOf(DefaultEntry{"gone.desktop"}, "x.Build", self), FileTypeOwner::other());
}

}  // namespace
}  // namespace fernwick::app::shellrules
