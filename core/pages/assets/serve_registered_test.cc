#include <unistd.h>

#include <gtest/gtest.h>

#include "core/pages/server/mounted_site.h"
#include "core/history/versions/keys.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::server {
namespace {

using testing::Headers;
using testing::MountedSite;
using testing::RawResponse;

const std::string kPage = "<!DOCTYPE html><html lang=\"en\" data-wisp-app=\"old\" savetoken=\"stale\"><body>hi</body></html>";

class RegisteredSite : public MountedSite {
 protected:
  static std::string DocTag(std::string_view bytes) { return base::Sha256Hex(bytes).substr(0, 16); }
};

TEST_F(RegisteredSite, StartTagAttributesAndHeadersOfAPageLoad) {
  Hooks hooks;
  hooks.DocumentPolicy = [](const std::string&, const std::string& url) { return "default-src 'self' " + url; };
  hooks.AppID = [](const std::string&) { return std::string("app-7"); };
  srv->SetHooks(std::move(hooks));
  auto doc = Open("notes/plan.html", kPage);
  RawResponse r = Send("GET", "/notes/plan.html/edit?x=1", {{"Sec-Fetch-Dest", "document"}});
  ASSERT_EQ(r.status, 200);
  const std::string t = doc->Token();
  EXPECT_EQ(r.body, "<!DOCTYPE html><html data-wisp-app=\"app-7\" savetoken=\"" + t + "\" fernwicktoken=\"" + t +
                        "\" documentetag=\"" + DocTag(kPage) + "\" lang=\"en\"><body>hi</body></html>");
  EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(r.headers["cache-control"], "no-store");
  EXPECT_EQ(r.headers["vary"], "Wisp-Source");
  EXPECT_EQ(r.headers["set-cookie"], "isAdminOfCurrentResource=true; Path=/; SameSite=Lax");
  EXPECT_EQ(r.headers["content-security-policy"], "default-src 'self' http://" + host + "/notes/plan.html/edit?x=1");
  EXPECT_EQ(r.headers.count("etag"), 0u);
  // The file on disk is untouched, and the read route's bytes are the disk's.
  EXPECT_EQ(*base::ReadFile(home.At("notes/plan.html")), kPage);
}

TEST_F(RegisteredSite, AdditionsFollowTheKindOfRequest) {
  Hooks hooks;
  hooks.OfflineBoot = [](std::string_view page) { return "<!--boot-->" + std::string(page); };
  srv->SetHooks(std::move(hooks));
  auto doc = Open("notes/plan.html", "<html><body>x</body></html>");
  const std::string token = "savetoken=\"" + doc->Token() + "\"";
  struct Case {
    std::string name;
    Headers headers;
    bool token, boot;
  };
  const Case cases[] = {
      {"page load", {{"Sec-Fetch-Dest", "document"}}, true, true},
      {"no fetch metadata", {}, true, false},
      {"script fetch", {{"Sec-Fetch-Dest", "script"}}, false, false},
      {"source read", {{"Sec-Fetch-Dest", "document"}, {"Wisp-Source", "1"}}, false, false},
  };
  for (const auto& c : cases) {
    RawResponse r = Send("GET", "/notes/plan.html", c.headers);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(base::Contains(r.body, token), c.token) << c.name;
    EXPECT_EQ(r.body.starts_with("<!--boot-->"), c.boot) << c.name;
    EXPECT_TRUE(base::Contains(r.body, "documentetag=\"" + DocTag("<html><body>x</body></html>") + "\"")) << c.name;
    EXPECT_FALSE(base::Contains(r.body, "data-wisp-app")) << c.name;
    EXPECT_EQ(r.headers["set-cookie"], "isAdminOfCurrentResource=true; Path=/; SameSite=Lax") << c.name;
  }
}

TEST_F(RegisteredSite, FirstServeKeepsOneVersionOncePerRegistration) {
  auto doc = Open("notes/plan.html", kPage);
  ASSERT_EQ(Send("GET", "/notes/plan.html").status, 200);
  ASSERT_EQ(Send("GET", "/notes/plan.html").status, 200);
  const std::string key = versions::Key(doc->Path(), kPage);
  auto list = store->List(key, doc->Path());
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->size(), 1u);

  // Reached only through a trusted folder: observed, but no version.
  auto trusted = Open("work/t.html", "<html><body>t</body></html>", session::ViaTrusted);
  ASSERT_EQ(Send("GET", "/work/t.html").status, 200);
  auto none = store->List(versions::Key(trusted->Path(), "<html><body>t</body></html>"), trusted->Path());
  EXPECT_TRUE(!none || none->empty());
}

TEST_F(RegisteredSite, FernwickPageGetsAMintedIdOnlyInTheServedCopy) {
  const std::string page = "<html fernwickid=\"not-a-uuid\"><body>p</body></html>";
  auto doc = Open("notes/p.fernwick", page);
  RawResponse r = Send("GET", "/notes/p.fernwick");
  ASSERT_EQ(r.status, 200);
  std::string id;
  ASSERT_TRUE(versions::IDFromKey(doc->HistoryKey(), &id)) << doc->HistoryKey();
  EXPECT_TRUE(base::Contains(r.body, "documentid=\"" + id + "\"")) << r.body;
  EXPECT_FALSE(base::Contains(r.body, "fernwickid")) << r.body;
  EXPECT_EQ(*base::ReadFile(doc->Path()), page);
  auto list = store->List(doc->HistoryKey(), doc->Path());
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(list->size(), 1u);
}

TEST_F(RegisteredSite, ReadRouteAnswersTheBytesOnDisk) {
  auto doc = Open("notes/plan.html", kPage);
  ASSERT_TRUE(base::Contains(Send("GET", "/notes/plan.html").body, "savetoken=\"" + doc->Token()));
  RawResponse r = Send("GET", "/_/read/" + doc->Token());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, kPage);
  EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(r.headers["cache-control"], "no-store");

  RawResponse unknown = Send("GET", "/_/read/nosuchtoken");
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.body, "{\"code\":\"unauthorized\",\"error\":\"invalid token\",\"msg\":\"invalid token\",\"ok\":false}\n");
  EXPECT_EQ(Send("GET", "/_/read/" + doc->Token(), {{"Document-URL", "http://" + host + "/notes/other.html"}}).status,
            403);
}

TEST_F(RegisteredSite, RegistrationReplacedByAHiddenLinkIsRefused) {
  auto doc = Open("notes/plan.html", kPage);
  home.Write("notes/.private/real.html", "<html>secret</html>");
  ASSERT_EQ(::unlink(doc->Path().c_str()), 0);
  ASSERT_EQ(::symlink(home.At("notes/.private/real.html").c_str(), doc->Path().c_str()), 0);
  RawResponse served = Send("GET", "/notes/plan.html");
  EXPECT_EQ(served.status, 404);
  EXPECT_EQ(served.body, "Not Found\n");
  RawResponse read = Send("GET", "/_/read/" + doc->Token());
  EXPECT_EQ(read.status, 404);
  EXPECT_FALSE(base::Contains(read.body, "secret"));
  auto lines = LogMessages();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Refusing to read " + doc->Path() + ": resolves to a protected location"),
            lines.end());
  // The page route refuses it as the document it is, without asking anybody.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Refusing to serve " + doc->Path() + ": resolves to a protected location"),
            lines.end());
}

}  // namespace
}  // namespace fernwick::server
