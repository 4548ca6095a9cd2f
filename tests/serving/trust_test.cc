// Open requests from the read-only banner, folder trust requests and the
// auto-registration of app documents in trusted folders, against the
// running program without a display: every request that would ask is
// refused; the answers and their exact bytes are what a page relies on.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <re2/re2.h>

#include "lib/base/crypto.h"
#include "lib/json/reader.h"
#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kMissingNonce = "{\"error\":\"missing nonce\",\"msg\":\"missing nonce\",\"ok\":false}\n";
constexpr std::string_view kExpired = "{\"ok\":false,\"error\":\"expired\"}";
constexpr std::string_view kTrustDenied = "{\"ok\":false,\"error\":\"denied\"}";
constexpr std::string_view kInvalidToken =
    "{\"code\":\"unauthorized\",\"error\":\"invalid token\",\"msg\":\"invalid token\",\"ok\":false}\n";

void ExpectNoStoreJSON(RawAnswer a) {
  EXPECT_EQ(a.header["content-type"], "application/json");
  EXPECT_EQ(a.header["cache-control"], "no-store");
}

class OpenRequests : public ServingTest {};

TEST_F(OpenRequests, NoncesThatWereNeverIssuedMissingNoncesAndOversizedBodies) {
  Launch({Put("notes/page.html", "<html><body>p</body></html>")});
  const std::string site = Opened().host;
  const std::string nonce(43, 'A');  // well formed, never issued

  struct Case {
    std::string body;
    int status;
    std::string_view answer;
  } cases[] = {
      {"", 400, kMissingNonce},
      {"not json", 400, kMissingNonce},
      {"{}", 400, kMissingNonce},
      {"[\"" + nonce + "\"]", 400, kMissingNonce},
      {"{\"nonce\":\"\"}", 400, kMissingNonce},
      {"{\"nonce\":42}", 400, kMissingNonce},
      {"{\"nonce\":\"" + nonce + "\"}", 403, kExpired},
      {"{\"nonce\":\"" + nonce + "\",\"other\":true}", 403, kExpired},
      {"{\"nonce\":\"short\"}", 403, kExpired},
      // The body may hold 4096 bytes; one more is refused before it is read.
      {"{\"nonce\":\"" + nonce + "\",\"pad\":\"" + std::string(4096 - 64, 'p') + "\"}", 403, kExpired},
      {"{\"nonce\":\"" + nonce + "\",\"pad\":\"" + std::string(4097 - 64, 'p') + "\"}", 403, kTrustDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    if (c.body.size() > 4000) {
      ASSERT_TRUE(c.body.size() == 4096 || c.body.size() == 4097) << c.body.size();
    }
    RawAnswer a = Post(site, "/_/open-request", c.body);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.answer);
    if (c.status == 403) ExpectNoStoreJSON(a);
  }

  // Only the page's own origin may post.
  const std::string body = "{\"nonce\":\"" + nonce + "\"}";
  for (const std::string& extra : {std::string(""), std::string("Sec-Fetch-Site: cross-site\r\n"),
                                   std::string("Sec-Fetch-Site: same-origin\r\nOrigin: http://evil.localhost\r\n")}) {
    SCOPED_TRACE(extra);
    RawAnswer a = Post(site, "/_/open-request", body, extra);
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.body, "Forbidden\n");
  }
}

class TrustRequests : public ServingTest {
 protected:
  // An opened page outside every trusted folder, and the trusted folder
  // home/proj with its own site.
  void SetUp() override {
    Put("proj/index.html", "<html><body>index</body></html>\n");
    f.KeepTrustedFoldersUnserved();
    Launch({Put("notes/page.html", "<html><body>p</body></html>\n")},
           fmt::format(R"("workspaceFolders": [{{"path": "{}/proj"}}])", f.home));
    notes = Opened();
    proj = TrustedSite("proj");
    ASSERT_FALSE(proj.empty());
  }
  SiteURL notes;
  std::string proj;
};

TEST_F(TrustRequests, RefusedWhenNobodyCanBeAskedAndAnsweredAtOnceWhenTrusted) {
  const std::string token = TokenOf(notes);
  ASSERT_FALSE(token.empty());
  RawAnswer a = Post(notes.host, "/_/workspace-request/" + token, "");
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.body, kTrustDenied);
  EXPECT_EQ(a.body.size(), 29u);
  ExpectNoStoreJSON(a);
  EXPECT_EQ(Count("folder suppressed for this session"), 0);  // nobody was asked

  // A document opened by the person inside a trusted folder.
  const std::string inside = Put("proj/opened.html", "<html><body>o</body></html>\n");
  ASSERT_EQ(RunFernwick(f, {"--no-tray", inside}).code, 0);
  ASSERT_TRUE(host->WaitForLine("Opening in default browser: http://" + proj + "/proj/opened.html"));
  const std::string inside_token = TokenOf({proj, "/proj/opened.html"});
  RawAnswer trusted = Post(proj, "/_/workspace-request/" + inside_token, "");
  EXPECT_EQ(trusted.status, 200);
  EXPECT_EQ(trusted.body, "{\"ok\":true}");

  // A token of no document, a token of another site's document, and a
  // post from elsewhere.
  RawAnswer unknown = Post(notes.host, "/_/workspace-request/" + std::string(43, 'A'), "");
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.body, kInvalidToken);
  RawAnswer other = Post(proj, "/_/workspace-request/" + token, "");
  EXPECT_EQ(other.status, 401);
  EXPECT_EQ(other.body, kInvalidToken);
  RawAnswer cross = Post(notes.host, "/_/workspace-request/" + token, "", "Sec-Fetch-Site: cross-site\r\n");
  EXPECT_EQ(cross.status, 403);
  EXPECT_EQ(cross.body, "Forbidden\n");
}

TEST_F(TrustRequests, AppDocumentsOfTrustedFoldersAreRegisteredWhenNavigatedTo) {
  const std::string app = "<!doctype html><html lang=\"en\"><body><p>app</p></body></html>\n";
  Put("proj/app.fernwick", app);
  Put("proj/two.fernwick", app);
  Put("proj/pic.fernwick", app);
  Put("proj/.drafts/hidden.fernwick", app);

  // On the folder's own site: registered and served at once, with a new
  // page id that the file on disk does not carry yet, and no version
  // until the page is saved (the person did not open it).
  RawAnswer served = Get(proj, "/proj/app.fernwick", "Sec-Fetch-Dest: document\r\n");
  ASSERT_EQ(served.status, 200) << served.body;
  const std::string token = StartTagAttr(served.body, "savetoken");
  ASSERT_EQ(token.size(), 43u) << served.body;
  EXPECT_TRUE(RE2::FullMatch(StartTagAttr(served.body, "documentid"),
                             "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
      << HTMLStartTag(served.body);
  EXPECT_EQ(StartTagAttr(served.body, "documentetag"), base::Sha256Hex(app).substr(0, 16));
  EXPECT_EQ(Get(proj, "/_/read/" + token).body, app);
  RawAnswer list = Get(proj, "/_/versions/" + token);
  EXPECT_EQ(list.status, 200);
  auto v = json::Read(list.body);
  ASSERT_TRUE(v && v->IsObject() && v->Find("versions")) << list.body;
  EXPECT_TRUE(v->Find("versions")->IsArray() && v->Find("versions")->array().empty()) << list.body;

  // Navigated to from another site: registered on the folder's site, and
  // the browser is sent there with the query kept. A request without
  // "Sec-Fetch-Dest" counts as a navigation.
  RawAnswer moved = Get(notes.host, "/proj/two.fernwick?view=1&x=%20");
  EXPECT_EQ(moved.status, 302) << moved.body;
  EXPECT_EQ(moved.header["location"], "http://" + proj + "/proj/two.fernwick?view=1&x=%20");
  RawAnswer there = Get(proj, "/proj/two.fernwick?view=1&x=%20", "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(there.status, 200);
  EXPECT_EQ(StartTagAttr(there.body, "savetoken").size(), 43u) << there.body;

  // Loaded as an image it is not registered: it is a file of the folder.
  RawAnswer image = Get(proj, "/proj/pic.fernwick", Subresource("image", "http://" + proj + "/proj/index.html"));
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.body, app);
  EXPECT_EQ(image.header["content-type"], "text/html; charset=utf-8");
  EXPECT_FALSE(image.header["etag"].empty());
  // Below a hidden folder it is neither registered nor served.
  RawAnswer hidden = Get(proj, "/proj/.drafts/hidden.fernwick", "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(hidden.status, 404);
  EXPECT_EQ(hidden.body, "Not Found\n");
}

TEST_F(TrustRequests, OneSiteRegistersAtMost256AppDocumentsOnItsOwn) {
  const std::string app = "<html><body>n</body></html>";
  for (int i = 0; i <= 256; i++) Put(fmt::format("proj/many/{:03}.fernwick", i), app);
  for (int i = 0; i < 256; i++) {
    RawAnswer a = Get(proj, fmt::format("/proj/many/{:03}.fernwick", i), "Sec-Fetch-Dest: document\r\n");
    ASSERT_EQ(StartTagAttr(a.body, "savetoken").size(), 43u) << i << ": " << a.status << " " << a.body;
  }
  // The 257th is a file of the folder, served read-only.
  RawAnswer last = Get(proj, "/proj/many/256.fernwick", "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(last.body, app);
  EXPECT_FALSE(last.header["etag"].empty());
  // Documents registered before stay registered.
  RawAnswer first = Get(proj, "/proj/many/000.fernwick", "Sec-Fetch-Dest: document\r\n");
  EXPECT_EQ(StartTagAttr(first.body, "savetoken").size(), 43u);
}

}  // namespace
}  // namespace fernwick::testing
