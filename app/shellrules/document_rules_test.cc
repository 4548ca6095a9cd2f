#include "app/shellrules/document_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shellrules/download_names.h"
#include "app/shellrules/nav_address.h"
#include "app/shellrules/nav_policy.h"
#include "lib/base/file_util.h"

namespace fernwick::app::shellrules {
namespace {

using namespace SafariNavigation;
using Act = SafariNavAction;

std::optional<http::URL> Addr(std::string_view text) { return ParseAddress(text); }

constexpr char kNotesOrigin[] = "http://notes.localhost:4545";

TEST(DocumentRules, TheWindowKeepsToItsDocument) {
  struct Case {
    std::string target;
    bool mainFrame, gesture;
    std::string owner;
    std::vector<std::string> reach;
    Act want;
  };
  const std::vector<Case> cases = {
      {"http://notes.localhost:4545/doc.html", true, false, "yours", {}, Act::allowInWindow},
      {"http://notes.localhost:4545/doc.html/", true, false, "yours", {}, Act::allowInWindow},
      {"http://notes.localhost:4545/doc.html/a/b", true, false, "elsewhere", {}, Act::allowInWindow},
      {"HTTP://NOTES.localhost.:4545/doc.html", true, false, "elsewhere", {}, Act::allowInWindow},
      {"http://notes.localhost:4545/doc.htmlx", true, false, "yours", {}, Act::cancel},
      {"http://notes.localhost:4545/doc.html%2Fa", true, true, "elsewhere", {}, Act::askOpenInBrowser},
      {"http://notes.localhost:4545/doc.html%5ca", true, true, "yours", {}, Act::cancel},
      {"http://notes.localhost:4545/other.html", true, true, "yours", {}, Act::openInBrowser},
      {"http://notes.localhost:4545/other.html", false, true, "yours", {}, Act::cancel},
      {"https://example.org/", true, true, "yours", {}, Act::openInBrowser},
      {"https://example.org/", true, false, "yours", {}, Act::cancel},
      {"https://example.org/", true, true, "elsewhere", {}, Act::askOpenInBrowser},
      {"https://example.org/", true, true, "elsewhere", {"https://example.org"}, Act::openInBrowser},
      {"https://example.org/", false, false, "yours", {}, Act::allowInWindow},
      {"http://a.d.test/", false, false, "elsewhere", {"http://*.d.test"}, Act::allowInWindow},
      {"http://d.test/", false, false, "elsewhere", {"http://*.d.test"}, Act::cancel},
      {"http://a.d.test:81/", false, false, "elsewhere", {"http://*.d.test"}, Act::cancel},
      {"https://a.d.test/", false, false, "elsewhere", {"http://*.d.test"}, Act::cancel},
      {"data:text/html,x", false, false, "elsewhere", {}, Act::allowInWindow},
      {"data:text/html,x", true, true, "yours", {}, Act::cancel},
      {"about:srcdoc", false, false, "elsewhere", {}, Act::allowInWindow},
      {"about:srcdoc", true, true, "yours", {}, Act::cancel},
      {"about:blank", true, false, "elsewhere", {}, Act::allowInWindow},
      {"mailto:a@example.org", true, true, "elsewhere", {}, Act::askOpenInBrowser},
      {"mailto:?subject=x", true, true, "yours", {}, Act::cancel},
      {"http://u@notes.localhost:4545/doc.html", true, true, "yours", {}, Act::cancel},
  };
  for (const Case& c : cases) {
    SafariNavRequest r{kNotesOrigin, "/doc.html", c.owner, c.reach, Addr(c.target), c.mainFrame, c.gesture};
    EXPECT_EQ(rawValue(decide(r)), rawValue(c.want)) << c.target << " main " << c.mainFrame << " " << c.owner;
  }
  EXPECT_TRUE(matchesDocument(Addr("http://NOTES.localhost:4545/doc.html/x"), kNotesOrigin, "/doc.html"));
  EXPECT_FALSE(matchesDocument(Addr("http://notes.localhost:4546/doc.html"), kNotesOrigin, "/doc.html"));
  EXPECT_FALSE(matchesDocument(std::nullopt, kNotesOrigin, "/doc.html"));
  EXPECT_FALSE(matchesDocument(Addr("http://notes.localhost:4545/doc.html"), "", "/doc.html"));
}

TEST(DocumentRules, DownloadsThatStayInTheWindow) {
  struct Case {
    std::string url;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"blob:http://notes.localhost:4545/1-2", true},
                                         {"DATA:text/plain,x", true},
                                         {"http://notes.localhost:4545/report.pdf", true},
                                         {"http://Notes.localhost.:4545/a", true},
                                         {"http://other.localhost:4545/a", false},
                                         {"https://notes.localhost:4545/a", false},
                                         {"ftp://notes.localhost:4545/a", false},
                                         {"/relative", false}}) {
    auto u = Addr(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(downloadStaysLocal(*u, kNotesOrigin), c.want) << c.url;
  }
  EXPECT_FALSE(downloadStaysLocal(*Addr("http://notes.localhost:4545/a"), ""));
}

TEST(DocumentRules, TheDocumentMoves) {
  EXPECT_EQ(rewriteDocumentURL("http://notes.localhost:4545/old.html/list?q=1#f", kNotesOrigin, "/old.html", "/new.html"),
            "http://notes.localhost:4545/new.html/list?q=1#f");
  EXPECT_EQ(rewriteDocumentURL("http://notes.localhost:4545/old.html", kNotesOrigin, "/old.html", "/new dir/n.html"),
            "http://notes.localhost:4545/new%20dir/n.html");
  EXPECT_EQ(rewriteDocumentURL("http://notes.localhost:4545/x.html", kNotesOrigin, "/old.html", "/new.html"), std::nullopt);
  EXPECT_EQ(rewriteDocumentURL("http://other.localhost:4545/old.html", kNotesOrigin, "/old.html", "/new.html"), std::nullopt);
  EXPECT_EQ(rewriteDocumentURL("%zz", kNotesOrigin, "/old.html", "/new.html"), std::nullopt);

  EXPECT_TRUE(onRoute(Addr("http://notes.localhost:4545/doc.html/list"), "/doc.html"));
  EXPECT_FALSE(onRoute(Addr("http://notes.localhost:4545/doc.html/"), "/doc.html"));
  EXPECT_FALSE(onRoute(Addr("http://notes.localhost:4545/doc.html"), ""));
  EXPECT_FALSE(onRoute(std::nullopt, "/doc.html"));

  EXPECT_EQ(jsonStringLiteral("a\"b\\c\n</x>"), R"("a\"b\\c\n</x>")");
  const std::string script = replacePathScript("/a.html/", "/b c.html");
  EXPECT_NE(script.find(R"(prev="/a.html")"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(next="/b%20c.html")"), std::string::npos) << script;
}

TEST(DocumentRules, TheWindowCookie) {
  auto cookie = makeWindowCookie(*Addr("http://[::1]:4545/doc.html?x"), "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->name, "wisp-window");
  EXPECT_EQ(cookie->value, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(cookie->originURL, "http://[::1]:4545/");
  EXPECT_EQ(cookie->path, "/");
  EXPECT_TRUE(cookie->httpOnly);
  EXPECT_EQ(makeWindowCookie(*Addr("HTTPS://Notes.Localhost./a"), "k")->originURL, "https://notes.localhost/");
  EXPECT_FALSE(makeWindowCookie(*Addr("http://[::1]:4545/"), ""));
  EXPECT_FALSE(makeWindowCookie(*Addr("http://[::1]:4545/"), std::nullopt));
  EXPECT_FALSE(makeWindowCookie(*Addr("ws://notes.localhost/"), "k"));
  EXPECT_FALSE(makeWindowCookie(*Addr("http://u:p@notes.localhost/"), "k"));
  EXPECT_FALSE(makeWindowCookie(*Addr("http:///x"), "k"));

  EXPECT_TRUE(peerConnectionsOffScript("elsewhere"));
  EXPECT_FALSE(peerConnectionsOffScript("yours"));
  EXPECT_FALSE(peerConnectionsOffScript(""));
  EXPECT_FALSE(peerConnectionsOffScript(std::nullopt));
}

// An app window's downloads go into one folder under free names.
TEST(DocumentRules, DownloadNamesInTheFolder) {
  namespace fs = std::filesystem;
  // (A folder of its own: another run of the suite may be writing beside it.)
  const base::ScopedTempDir tmp("fw-document-rules-");
  const fs::path folder = fs::path(tmp.Sub("downloads"));
  fs::create_directories(folder);
  std::ofstream(folder / "report.pdf") << "x";
  std::vector<std::string> got;
  for (int i = 0; i < 3; i++) {
    auto path = SafariDownload::destination(folder.string(), "report.pdf", std::nullopt, {});
    ASSERT_TRUE(path);
    got.push_back(fs::path(*path).filename().string());
    std::ofstream(*path) << "x";
  }
  EXPECT_EQ(got, (std::vector<std::string>{"report 2.pdf", "report 3.pdf", "report 4.pdf"}));
  EXPECT_EQ(SafariDownload::destination(folder.string(), "../x/notes", std::nullopt, {}),
            (folder / "notes").string());
  EXPECT_EQ(SafariDownload::destination(folder.string(), "notes", DownloadResponse{true, 404, std::nullopt}, {}),
            std::nullopt);
}

}  // namespace
}  // namespace fernwick::app::shellrules
