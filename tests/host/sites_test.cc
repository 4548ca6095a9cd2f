// Sites of documents opened for the person, against the running program:
// the document's own origin, one site for concurrent first opens, and the
// address kept across a restart.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kSitesOpenLine = "Opening in default browser: ";

struct SiteURL {
  std::string host;  // "slug.localhost:port"
  std::string path;  // "/notes/page.html"
};

SiteURL SplitURL(const std::string& url) {
  std::string rest = url.substr(std::string("http://").size());
  size_t slash = rest.find('/');
  return {rest.substr(0, slash), rest.substr(slash)};
}

class SitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port));
    opened = RecordOpens(f);
    fs::create_directories(f.home + "/notes");
    doc = f.home + "/notes/page.html";
    std::ofstream(doc) << "<!doctype html><title>t</title><p>marker-8841</p>\n";
  }
  // The URL of the n-th open line of host (1-based).
  std::string OpenedURL(HostProcess& h, size_t n = 1) {
    for (size_t seen = 0; seen < n;) {
      if (!h.WaitForLine(std::string(kSitesOpenLine))) return "";
      seen = 0;
      for (const auto& line : h.Lines()) {
        if (line.find(kSitesOpenLine) != std::string::npos && ++seen == n) {
          return line.substr(line.find(kSitesOpenLine) + kSitesOpenLine.size());
        }
      }
      if (seen < n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
  // The opens recorded so far, once there are n of them (or after 10 s).
  std::vector<std::string> WaitForOpens(size_t n) {
    for (int i = 0; i < 200 && FileLines(opened).size() < n; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return FileLines(opened);
  }
  // The site's own document server answers (not the router's refusals or
  // the nothing-open page).
  void ExpectSiteAnswers(const SiteURL& u) {
    RawAnswer page = Request(port, u.host, u.path);
    EXPECT_NE(page.status, 0);
    EXPECT_NE(page.status, 403);
    EXPECT_EQ(page.body.find("Nothing is open at this address"), std::string::npos);
  }
  int CountLines(HostProcess& h, const std::string& text) {
    int n = 0;
    for (const auto& line : h.Lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  HostFolders f;
  int port = 0;
  std::string opened, doc;
};

TEST_F(SitesTest, DocumentOnTheCommandLineGetsItsOwnSiteThatSurvivesARestart) {
  std::string first;
  {
    auto host = HostProcess::Start(f, {"--no-tray", doc});
    first = OpenedURL(*host);
    ASSERT_FALSE(first.empty());
    SiteURL u = SplitURL(first);
    EXPECT_TRUE(u.host.starts_with("fernwick-")) << u.host;  // a word slug: an origin of its own
    EXPECT_TRUE(u.host.ends_with(fmt::format(".localhost:{}", port))) << u.host;
    EXPECT_EQ(u.path, "/notes/page.html");
    EXPECT_TRUE(host->WaitForLine("Site started for " + f.home + "/notes at http://" + u.host));

    // The browser was launched on the address, and the address reaches the
    // site's document server.
    EXPECT_EQ(WaitForOpens(1), std::vector<std::string>{first});
    ExpectSiteAnswers(u);
    EXPECT_EQ(host->Stop(SIGTERM), 0);
  }
  std::string slug = SplitURL(first).host.substr(0, SplitURL(first).host.find('.'));
  EXPECT_NE(f.ReadConfig().find("\"" + slug + "\""), std::string::npos) << f.ReadConfig();

  auto again = HostProcess::Start(f, {"--no-tray", doc});
  EXPECT_EQ(OpenedURL(*again), first);
  EXPECT_EQ(WaitForOpens(2), (std::vector<std::string>{first, first}));  // the launch ran to its end
  EXPECT_EQ(again->Stop(SIGTERM), 0);
}

// Every site visit asks for the site's icon: the program's own answers.
TEST_F(SitesTest, TheSiteAnswersWithTheProgramsIcon) {
  auto host = HostProcess::Start(f, {"--no-tray", doc});
  std::string url = OpenedURL(*host);
  ASSERT_FALSE(url.empty());
  SiteURL u = SplitURL(url);
  RawAnswer ico = Request(port, u.host, "/favicon.ico");
  EXPECT_EQ(ico.status, 200) << ico.body;
  EXPECT_EQ(ico.header["content-type"], "image/x-icon");
  EXPECT_EQ(ico.header["cache-control"], "public, max-age=86400");
  EXPECT_EQ(ico.header["x-content-type-options"], "nosniff");
  EXPECT_EQ(ico.header.count("last-modified"), 0u);
  // An icon file of four images.
  EXPECT_EQ(ico.body.substr(0, 6), std::string("\0\0\1\0\4\0", 6));
  RawAnswer svg = Request(port, u.host, "/favicon.svg", "HEAD");
  EXPECT_EQ(svg.status, 200);
  EXPECT_EQ(svg.header["content-type"], "image/svg+xml");
  EXPECT_EQ(svg.body, "");
  RawAnswer part = Request(port, u.host, "/favicon.ico", "GET", "Range: bytes=0-5\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, ico.body.substr(0, 6));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST_F(SitesTest, ConcurrentFirstOpensPublishOneSite) {
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  // Two later launches hand the same document over at the same time.
  std::thread t1([&] { EXPECT_EQ(RunFernwick(f, {"--no-tray", doc}).code, 0); });
  std::thread t2([&] { EXPECT_EQ(RunFernwick(f, {"--no-tray", doc}).code, 0); });
  t1.join();
  t2.join();
  std::string a = OpenedURL(*host, 1);
  std::string b = OpenedURL(*host, 2);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(CountLines(*host, "Site started for "), 1);
  ExpectSiteAnswers(SplitURL(a));
  EXPECT_EQ(WaitForOpens(2), (std::vector<std::string>{a, a}));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST_F(SitesTest, RefusedOpensStartNoSite) {
  fs::create_directories(f.root + "/outside");
  std::ofstream(f.root + "/outside/x.html") << "<p>x</p>\n";
  fs::create_symlink(f.root + "/outside/x.html", f.home + "/notes/link.html");
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  struct Case {
    std::string path, line;
  } cases[] = {
      {f.home + "/notes/link.html", "Refusing file outside home: " + f.root + "/outside/x.html"},
      {f.home, "Refusing file outside home: " + f.home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RunFernwick(f, {"--no-tray", c.path}).code, 0);
    EXPECT_TRUE(host->WaitForLine(c.line));
  }
  // A file that is not there is refused by the later launch itself.
  EXPECT_EQ(RunFernwick(f, {"--no-tray", f.home + "/notes/missing.html"}).code, 2);
  EXPECT_EQ(CountLines(*host, "Site started for "), 0);
  EXPECT_EQ(CountLines(*host, "missing.html"), 0);
  EXPECT_TRUE(FileLines(opened).empty());  // refused before any launch
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST_F(SitesTest, TrustedFoldersGetSitesAtStartAndServeTheirDocuments) {
  f.KeepTrustedFoldersUnserved();
  fs::create_directories(f.home + "/proj");
  std::ofstream(f.home + "/proj/a.html") << "<p>a</p>\n";
  f.WriteConfig(fmt::format(R"({{
  "startOnLogin": false,
  "port": {0},
  "workspaceFolders": [{{"path": "{1}/proj"}}, {{"path": "{1}/gone"}}],
  "siteSlugs": {{"{1}/gone": "fernwick9"}}
}})",
                            port, f.home));
  auto host = HostProcess::Start(f, {"--no-tray"});
  auto started = host->WaitForLine("Trusted folder " + f.home + "/proj at http://");
  ASSERT_TRUE(started);
  std::string site = started->substr(started->find("http://") + 7);
  EXPECT_TRUE(site.starts_with("fernwick")) << site;  // a numbered slug
  EXPECT_TRUE(host->WaitForLine("Trusted folder " + f.home + "/gone is missing; its address answers with a recovery page"));
  ASSERT_TRUE(host->WaitForLine("Running without tray"));

  ExpectSiteAnswers({site, "/proj/a.html"});
  // The script interface hands a file of the folder to the folder's site.
  RawAnswer script = Request(port, fmt::format("127.0.0.1:{}", port), "/_/api/proj/a.html");
  EXPECT_EQ(script.body.find("No open folder"), std::string::npos) << script.body;
  EXPECT_NE(Request(port, fmt::format("127.0.0.1:{}", port), "/_/api/elsewhere/a.html").body.find("No open folder"),
            std::string::npos);
  // The missing folder's remembered address asks for approval again.
  RawAnswer gone = Request(port, fmt::format("fernwick9.localhost:{}", port), "/a.html");
  EXPECT_EQ(gone.status, 404);
  EXPECT_NE(gone.body.find("This trusted folder needs approving again"), std::string::npos);

  // Opening a document of the folder uses the folder's site.
  EXPECT_EQ(RunFernwick(f, {"--no-tray", f.home + "/proj/a.html"}).code, 0);
  EXPECT_EQ(OpenedURL(*host), "http://" + site + "/proj/a.html");
  EXPECT_EQ(WaitForOpens(1), std::vector<std::string>{"http://" + site + "/proj/a.html"});
  EXPECT_EQ(CountLines(*host, "Site started for "), 0);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
