#include <re2/re2.h>

#include <atomic>

#include <gtest/gtest.h>

#include "core/pages/server/mounted_site.h"
#include "lib/base/strings.h"

namespace fernwick::server::folder_trust {
namespace {

using testing::Headers;
using testing::MountedSite;
using testing::RawResponse;

// A clock moved by hand; its timers are never used by the banner.
class HandClock : public ClockSource {
 public:
  std::chrono::system_clock::time_point Now() const override { return now; }
  base::Context After(Duration) const override { return base::Context(); }
  std::shared_ptr<ClockTimer> AfterFunc(Duration, std::function<void()>) const override { return nullptr; }
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::hours(500000));
};

const Headers kClick = {{"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-User", "?1"}, {"Sec-Fetch-Mode", "navigate"}};

// A site whose folder "notes" is readable, with a trust hook that answers
// as `approve` says and counts its questions.
class BannerSite : public MountedSite {
 protected:
  void SetUp() override {
    MountedSite::SetUp();
    ASSERT_TRUE(reg->Register(home.Write("notes/plan.html"), session::ViaOpened));
    srv->SetClock(clock);
    Hooks hooks;
    hooks.TrustRequest = [this](const std::string& path, bool opened) {
      asked++;
      EXPECT_FALSE(opened);
      return TrustAnswer{.address = "http://" + host + "/" + base::Cut(path, home.path() + "/").after,
                         .approved = approve.load(),
                         .unasked = unasked.load()};
    };
    srv->SetHooks(std::move(hooks));
  }
  // The nonce of a banner page, "" when it has none.
  static std::string NonceOf(const std::string& page) {
    std::string nonce;
    RE2::PartialMatch(page, R"re(nonce:"([A-Za-z0-9_-]+)")re", &nonce);
    return nonce;
  }
  RawResponse Redeem(const std::string& nonce) { return Post("/_/open-request", "{\"nonce\":\"" + nonce + "\"}"); }

  HandClock clock;
  std::atomic<int> asked{0};
  std::atomic<bool> approve{true};
  std::atomic<bool> unasked{false};
};

TEST_F(BannerSite, BannerOnlyForALinkClickToAnAppDocument) {
  home.Write("notes/app.fernwick", "<html><body>app</body></html>");
  home.Write("notes/CAPS.FERNWICK", "<html><body>caps</body></html>");
  home.Write("notes/page.html", "<html><body>page</body></html>");
  struct Case {
    std::string method, target;
    Headers headers;
    bool banner;
  };
  const Case cases[] = {
      {"GET", "/notes/app.fernwick", kClick, true},
      {"GET", "/notes/CAPS.FERNWICK", kClick, true},
      {"GET", "/notes/page.html", kClick, false},
      {"HEAD", "/notes/app.fernwick", kClick, false},
      {"GET", "/notes/app.fernwick", {{"Sec-Fetch-Dest", "document"}}, false},
      {"GET", "/notes/app.fernwick", {{"Sec-Fetch-Dest", "iframe"}, {"Sec-Fetch-User", "?1"}}, false},
      {"GET", "/notes/app.fernwick", {}, false},
  };
  for (const auto& c : cases) {
    RawResponse r = Send(c.method, c.target, c.headers);
    SCOPED_TRACE(c.method + " " + c.target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(base::Contains(r.body, "<!--fernwick-banner-->"), c.banner);
    if (!c.banner) continue;
    EXPECT_EQ(r.headers["cache-control"], "no-store");
    EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(r.headers.count("etag"), 0u);
    EXPECT_TRUE(base::Contains(r.body, "Read-only view. This file was opened from a link."));
    EXPECT_TRUE(base::Contains(r.body, "Trust this folder"));
    EXPECT_TRUE(base::Contains(r.body, "<!--/fernwick-banner--></body></html>"));
    EXPECT_EQ(NonceOf(r.body).size(), 43u);
  }
  // Without the trust hook no banner is offered and requests are denied.
  RawResponse page = Send("GET", "/notes/app.fernwick", kClick);
  srv->SetHooks(Hooks{});
  EXPECT_FALSE(base::Contains(Send("GET", "/notes/app.fernwick", kClick).body, "<!--fernwick-banner-->"));
  EXPECT_EQ(Redeem(NonceOf(page.body)).body, "{\"ok\":false,\"error\":\"denied\"}");
}

TEST_F(BannerSite, ApprovalAnswersTheAddressAndTheNonceIsSpent) {
  home.Write("notes/app.fernwick", "<html><body>app</body></html>");
  std::string nonce = NonceOf(Send("GET", "/notes/app.fernwick", kClick).body);
  RawResponse ok = Redeem(nonce);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"ok\":true,\"url\":\"http://" + host + "/notes/app.fernwick\"}");
  EXPECT_EQ(ok.headers["content-type"], "application/json");
  EXPECT_EQ(ok.headers["cache-control"], "no-store");
  RawResponse again = Redeem(nonce);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.body, "{\"ok\":false,\"error\":\"expired\"}");
  EXPECT_EQ(asked, 1);

  RawResponse empty = Redeem("");
  EXPECT_EQ(empty.status, 400);
  EXPECT_TRUE(base::Contains(empty.body, "\"msg\":\"missing nonce\"")) << empty.body;
  EXPECT_FALSE(base::Contains(empty.body, "\"code\"")) << empty.body;
  EXPECT_EQ(Post("/_/open-request", "[1]").status, 400);
  RawResponse big = Post("/_/open-request", "{\"nonce\":\"" + std::string(4097 - 12, 'a') + "\"}");
  EXPECT_EQ(big.status, 403);
  EXPECT_EQ(big.body, "{\"ok\":false,\"error\":\"denied\"}");
  EXPECT_EQ(asked, 1);
  auto lines = LogMessages();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Trust request from the banner approved for " + home.At("notes/app.fernwick")),
            lines.end());
}

TEST_F(BannerSite, ADeclineSuppressesTheFolderAndItsSubfolders) {
  home.Write("notes/a.fernwick", "<html><body>a</body></html>");
  home.Write("notes/b.fernwick", "<html><body>b</body></html>");
  home.Write("notes/sub/c.fernwick", "<html><body>c</body></html>");
  std::string a = NonceOf(Send("GET", "/notes/a.fernwick", kClick).body);
  std::string b = NonceOf(Send("GET", "/notes/b.fernwick", kClick).body);
  approve = false;
  EXPECT_EQ(Redeem(a).body, "{\"ok\":false,\"error\":\"denied\"}");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Redeem(b).body, "{\"ok\":false,\"error\":\"denied\"}");
  EXPECT_EQ(asked, 1);  // denied without asking again
  for (const std::string t : {"/notes/a.fernwick", "/notes/sub/c.fernwick"}) {
    RawResponse r = Send("GET", t, kClick);
    EXPECT_EQ(r.status, 200) << t;
    EXPECT_FALSE(base::Contains(r.body, "<!--fernwick-banner-->")) << t;
  }
}

// A question that could not be shown is no answer: the folder is offered
// and asked about again.
TEST_F(BannerSite, AnUnaskedRequestSuppressesNothing) {
  home.Write("notes/a.fernwick", "<html><body>a</body></html>");
  approve = false;
  unasked = true;
  std::string first = NonceOf(Send("GET", "/notes/a.fernwick", kClick).body);
  EXPECT_EQ(Redeem(first).body, "{\"ok\":false,\"error\":\"denied\"}");
  EXPECT_EQ(asked, 1);
  // The banner is offered again, and this time the person approves.
  std::string second = NonceOf(Send("GET", "/notes/a.fernwick", kClick).body);
  ASSERT_FALSE(second.empty());
  approve = true;
  unasked = false;
  EXPECT_EQ(Redeem(second).status, 200);
  EXPECT_EQ(asked, 2);
  auto lines = LogMessages();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Trust request from the banner for " + home.At("notes/a.fernwick") +
                          " was not asked; the folder is offered again"),
            lines.end());
}

TEST_F(BannerSite, NoncesExpireAfterTenMinutesAndAreCapped) {
  const std::string path = home.At("notes/a.fernwick");
  auto at_expiry = srv->open_requests().MintOpenNonce(path);
  auto late = srv->open_requests().MintOpenNonce(path);
  ASSERT_TRUE(at_expiry && late);
  clock.now += std::chrono::seconds(600);
  EXPECT_EQ(srv->open_requests().RedeemOpenNonce(*at_expiry), std::make_pair(path, true));
  clock.now += std::chrono::seconds(1);
  EXPECT_EQ(srv->open_requests().RedeemOpenNonce(*late), std::make_pair(std::string(), false));

  for (int i = 0; i < 512; ++i) ASSERT_TRUE(srv->open_requests().MintOpenNonce(path)) << i;
  auto full = srv->open_requests().MintOpenNonce(path);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "open-nonce cap reached");
  // A banner page is still served, without the banner.
  home.Write("notes/a.fernwick", "<html><body>a</body></html>");
  RawResponse r = Send("GET", "/notes/a.fernwick", kClick);
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(base::Contains(r.body, "<!--fernwick-banner-->"));
  clock.now += std::chrono::seconds(601);
  EXPECT_TRUE(srv->open_requests().MintOpenNonce(path));
  auto lines = LogMessages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "No open banner for " + path + ": open-nonce cap reached"),
            lines.end());
}

}  // namespace
}  // namespace fernwick::server::folder_trust
