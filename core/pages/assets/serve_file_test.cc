#include <unistd.h>

#include <gtest/gtest.h>

#include "core/pages/assets/favicon.h"
#include "core/pages/server/mounted_site.h"
#include "lib/base/crypto.h"
#include "lib/base/strings.h"

namespace fernwick::server {
namespace {

using testing::Headers;
using testing::MountedSite;
using testing::RawResponse;

// A site whose page notes/plan.html was opened by the person, so that its
// folder is readable.
class AssetSite : public MountedSite {
 protected:
  void SetUp() override {
    MountedSite::SetUp();
    ASSERT_TRUE(reg->Register(home.Write("notes/plan.html"), session::ViaOpened));
  }
  static std::string ContentTag(std::string_view data) {
    return fmt::format("\"c{:x}-{}\"", data.size(), base::Sha256Hex(data).substr(0, 32));
  }
};

TEST_F(AssetSite, StylesheetHasContentTagAndRevalidates) {
  const std::string css = "body{color:red}\n";
  home.Write("notes/style.css", css);
  RawResponse r = Send("GET", "/notes/style.css");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, css);
  EXPECT_EQ(r.headers["content-type"], "text/css; charset=utf-8");
  EXPECT_EQ(r.headers["cache-control"], "no-cache");
  EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(r.headers["etag"], ContentTag(css));
  EXPECT_EQ(r.headers.count("content-disposition"), 0u);
  EXPECT_FALSE(r.headers["last-modified"].empty());

  const std::string tag = r.headers["etag"];
  const std::pair<std::string, int> conditions[] = {
      {tag, 304}, {"W/" + tag, 304}, {"*", 304}, {"\"other\", " + tag, 304}, {"\"other\"", 200},
  };
  for (const auto& [value, want] : conditions) {
    RawResponse c = Send("GET", "/notes/style.css", {{"If-None-Match", value}});
    EXPECT_EQ(c.status, want) << value;
    EXPECT_EQ(c.body, want == 304 ? "" : css) << value;
  }
  EXPECT_EQ(Send("GET", "/notes/style.css", {{"If-Match", "\"other\""}}).status, 412);
}

TEST_F(AssetSite, RangesOfPlainFilesButNeverOfSidecars) {
  home.Write("notes/digits.txt", "0123456789");
  RawResponse part = Send("GET", "/notes/digits.txt", {{"Range", "bytes=2-4"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "234");
  EXPECT_EQ(part.headers["content-range"], "bytes 2-4/10");
  EXPECT_EQ(part.headers["accept-ranges"], "bytes");

  const std::string packed = "not really gzip, but served as is";
  home.Write("notes/lib.js.gz", packed);
  RawResponse side = Send("GET", "/notes/lib.js.gz", {{"Range", "bytes=0-3"}, {"Accept-Encoding", "identity"}});
  EXPECT_EQ(side.status, 200);
  EXPECT_EQ(side.body, packed);
  EXPECT_EQ(side.headers["content-type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(side.headers["content-encoding"], "gzip");
  EXPECT_EQ(side.headers["accept-ranges"], "none");
  EXPECT_EQ(side.headers["content-length"], std::to_string(packed.size()));
  EXPECT_EQ(side.headers["etag"], ContentTag(packed));
  RawResponse again = Send("GET", "/notes/lib.js.gz", {{"If-None-Match", "W/" + side.headers["etag"]}});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  RawResponse head = Send("HEAD", "/notes/lib.js.gz");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");

  // An upper-case suffix is no sidecar: a plain file of an unknown type.
  home.Write("notes/lib.js.GZ", packed);
  RawResponse plain = Send("GET", "/notes/lib.js.GZ", {{"Range", "bytes=0-3"}});
  EXPECT_EQ(plain.status, 206);
  EXPECT_EQ(plain.headers.count("content-encoding"), 0u);
  EXPECT_EQ(plain.headers["content-type"], "application/octet-stream");

  auto lines = LogMessages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Declining Range on encoded sidecar lib.js; serving full representation"),
            1);
}

TEST_F(AssetSite, PagesAndImagesAreAttachmentsOrSandboxedByPlace) {
  Hooks hooks;
  hooks.Stranger = [this](const std::string& p) { return p == home.At("notes/strange/page.html"); };
  srv->SetHooks(std::move(hooks));
  home.Write("notes/pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  home.Write("notes/Assets-Report/page.html");
  home.Write("notes/Assets-Report/report.fernwick");
  home.Write("notes/Assets-Report/app.js");
  home.Write("notes/Assets-Report/deep/page.html");
  home.Write("notes/strange/page.html");
  home.Write("notes/strange/app.js");
  struct Case {
    std::string target, type, disposition, policy;
  };
  const Case cases[] = {
      {"/notes/pic.svg", "image/svg+xml", "attachment", ""},
      {"/notes/Assets-Report/page.html", "text/html; charset=utf-8", "attachment", ""},
      {"/notes/Assets-Report/report.fernwick", "text/html; charset=utf-8", "attachment", ""},
      {"/notes/Assets-Report/app.js", "text/javascript; charset=utf-8", "attachment", ""},
      {"/notes/Assets-Report/deep/page.html", "text/html; charset=utf-8", "", ""},
      {"/notes/strange/page.html", "text/html; charset=utf-8", "", "sandbox"},
      {"/notes/strange/app.js", "text/javascript; charset=utf-8", "", ""},  // a script is not a page
  };
  for (const auto& c : cases) {
    RawResponse r = Send("GET", c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.headers["content-type"], c.type) << c.target;
    EXPECT_EQ(r.headers["content-disposition"], c.disposition) << c.target;
    EXPECT_EQ(r.headers["content-security-policy"], c.policy) << c.target;
  }
}

TEST_F(AssetSite, FilesOutsideEveryFolderAreRefused) {
  home.Write("other/secret.txt", "secret");
  const Headers navigation = {
      {"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}};
  RawResponse typed = Send("GET", "/other/secret.txt", navigation);
  EXPECT_EQ(typed.status, 403);
  EXPECT_EQ(typed.headers["x-fernwick-error"], "outside-folder");
  EXPECT_EQ(typed.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(typed.headers["cache-control"], "no-store");
  EXPECT_TRUE(base::Contains(typed.body, "<title>Outside this folder</title>"));
  EXPECT_FALSE(base::Contains(typed.body, "\n"));
  EXPECT_FALSE(base::Contains(typed.body, "secret"));

  const Headers fetches[] = {
      {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Dest", "image"}},
      {{"Referer", "http://" + host + "/notes/plan.html"}},
  };
  for (const auto& headers : fetches) {
    RawResponse r = Send("GET", "/other/secret.txt", headers);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.headers["content-type"], "application/problem+json");
    EXPECT_EQ(r.headers["x-fernwick-error"], "read-access-required");
    EXPECT_EQ(r.body,
              "{\"type\":\"about:blank\",\"title\":\"Read access required\",\"status\":403,"
              "\"detail\":\"This page requested a file outside its permitted folder; access was not granted.\"}");
  }
  // Granted access opens the folder.
  ASSERT_TRUE(reg->GrantReadRoot(home.At("other")));
  EXPECT_EQ(Send("GET", "/other/secret.txt").body, "secret");
}

// The answer of whether the site's grants lapsed is asked again only when
// the site's documents or the hook's number moved on; a lapse then ends
// the grant at once.
TEST_F(AssetSite, ALapseAnswerIsKeptOnlyWhileNothingItReadChanged) {
  home.Write("other/secret.txt", "secret");
  ASSERT_TRUE(reg->GrantReadRoot(home.At("other")));
  int asked = 0;
  bool lapsed = false;
  std::optional<uint64_t> judged = 1;
  std::vector<std::string> documents;
  Hooks hooks;
  hooks.GrantLapsed = [&](const std::vector<std::string>& docs) {
                            asked++;
                            documents = docs;
                            return lapsed;
                          };
  hooks.GrantLapseGeneration = [&] { return judged; };
  srv->SetHooks(std::move(hooks));
  auto read = [&] { return Send("GET", "/other/secret.txt", {{"Sec-Fetch-Site", "same-origin"}}).status; };
  EXPECT_EQ(read(), 200);
  EXPECT_EQ(read(), 200);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(documents, std::vector<std::string>{home.At("notes/plan.html")});

  ASSERT_TRUE(reg->Register(home.Write("notes/more.html"), session::ViaOpened));
  EXPECT_EQ(read(), 200);
  EXPECT_EQ(asked, 2) << "another document is judged";
  EXPECT_EQ(documents.size(), 2u);

  judged = std::nullopt;  // answers that cannot be kept are asked every time
  EXPECT_EQ(read(), 200);
  EXPECT_EQ(read(), 200);
  EXPECT_EQ(asked, 4);

  judged = 2;
  EXPECT_EQ(read(), 200);
  lapsed = true;
  EXPECT_EQ(read(), 200) << "kept while the number holds";
  judged = 3;
  EXPECT_EQ(read(), 403);
  EXPECT_TRUE(reg->ReadGrants().empty());
}

// A granted folder moved away and made again at its name: a name only the
// old one holds is missing, a name only the new one holds opens the new
// folder, whose files its names then answer.
TEST_F(AssetSite, AFolderMadeAgainAtAGrantedNameIsTheOneServed) {
  home.Write("other/a.txt", "old");
  home.Write("other/only-old.txt", "old");
  ASSERT_TRUE(reg->GrantReadRoot(home.At("other")));
  const Headers fetch = {{"Sec-Fetch-Site", "same-origin"}};
  EXPECT_EQ(Send("GET", "/other/a.txt", fetch).body, "old");
  ASSERT_EQ(::rename(home.At("other").c_str(), home.At("moved").c_str()), 0);
  home.Write("other/a.txt", "new");
  home.Write("other/only-new.txt", "new");
  EXPECT_EQ(Send("GET", "/other/only-old.txt", fetch).status, 404);
  EXPECT_EQ(Send("GET", "/other/only-new.txt", fetch).body, "new");
  EXPECT_EQ(Send("GET", "/other/a.txt", fetch).body, "new");
}

TEST_F(AssetSite, HiddenInternalAndMissingFilesAre404) {
  home.Write("notes/.git/config", "[core]");
  home.Write("notes/.env", "KEY=1");
  home.Mkdir("notes/folder");
  ASSERT_TRUE(base::MkdirAll(srv->UploadsDir() + "/assets-1", 0700));
  ASSERT_TRUE(base::WriteFile(srv->UploadsDir() + "/assets-1/a.png", "png"));
  ASSERT_EQ(::symlink((srv->UploadsDir() + "/assets-1/a.png").c_str(), home.At("notes/up.png").c_str()), 0);
  ASSERT_TRUE(base::MkdirAll(home.Outside("config"), 0700));
  ASSERT_TRUE(base::WriteFile(home.Outside("config/settings.json"), "{}"));
  ASSERT_EQ(::symlink(home.Outside("config/settings.json").c_str(), home.At("notes/cfg.json").c_str()), 0);
  ASSERT_EQ(::symlink(home.At("notes/.git/config").c_str(), home.At("notes/gitcfg.txt").c_str()), 0);

  const std::string targets[] = {"/notes/.git/config", "/notes/.env", "/notes/folder",     "/notes/missing.css",
                                 "/notes/up.png",      "/notes/cfg.json", "/notes/gitcfg.txt"};
  for (const auto& t : targets) {
    RawResponse r = Send("GET", t);
    EXPECT_EQ(r.status, 404) << t;
    EXPECT_EQ(r.body, "Not Found\n") << t;
    EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8") << t;
  }
  auto lines = LogMessages();
  for (const std::string& want : {srv->UploadsDir() + "/assets-1/a.png", home.Outside("config/settings.json")})
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Denying request for internal path " + want), lines.end())
        << want;
}

TEST_F(AssetSite, RegisteredDocumentsAndFaviconsDoNotReachTheAssetRoad) {
  home.Write("notes/favicon.ico", "icon");
  home.Write("favicon.ico", "a file of that name");
  RawResponse ico = Send("GET", "/favicon.ico");
  EXPECT_EQ(ico.status, 200);
  EXPECT_EQ(ico.body, assets::FaviconICO());
  EXPECT_EQ(ico.headers["content-type"], "image/x-icon");
  RawResponse svg = Send("GET", "/favicon.svg");
  EXPECT_EQ(svg.status, 200);
  EXPECT_EQ(svg.body, assets::FaviconSVG());
  EXPECT_EQ(svg.headers["content-type"], "image/svg+xml");
  // Only the site's own root: a favicon in a folder is the folder's file.
  EXPECT_NE(Send("GET", "/notes/favicon.ico").body, assets::FaviconICO());
  for (const std::string t : {"/notes/plan.html", "/notes/plan.html/edit"}) {
    RawResponse r = Send("GET", t);
    EXPECT_EQ(r.status, 200) << t;
    EXPECT_TRUE(base::Contains(r.body, "documentetag=")) << t;
    EXPECT_EQ(r.headers.count("etag"), 0u) << t;
  }
}

}  // namespace
}  // namespace fernwick::server
