// Addresses of older versions against the running program: remembered
// per-site ports held with their recovery answers, and the first site that
// moved off the dashboard's host name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/base/strings.h"
#include "lib/http/listener.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;

const std::string kTyped = "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n";
const std::string kFetch = "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n";

class Recovery : public ::testing::Test {
 protected:
  // The addresses here are those of trusted folders' own sites.
  void SetUp() override { f.KeepTrustedFoldersUnserved(); }
  void Start(const std::string& members) {
    port = FreePort();
    f.WriteConfig(fmt::format("{{\"startOnLogin\":false,\"port\":{}{}}}", port, members));
    host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray"));
  }
  void TearDown() override {
    if (host) {
      EXPECT_EQ(host->Stop(SIGTERM), 0);
    }
  }
  std::string Page(const std::string& rel) {
    std::string p = f.home + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "<html><body>x</body></html>";
    return p;
  }
  HostFolders f;
  int port = 0;
  std::unique_ptr<HostProcess> host;
};

TEST_F(Recovery, LegacyPortsRedirectNavigationsOnly) {
  Page("proj/a.fernwick");
  Page("proj/b.html");
  std::string proj = f.home + "/proj", gone = f.home + "/gone";
  int live = FreePort(), dead = FreePort(), taken_port = FreePort(), same = 0;
  auto taken = http::ListenTCP("127.0.0.1", taken_port);
  ASSERT_TRUE(taken);
  same = FreePort();
  port = same;  // remembered for a site, and the listening port now
  f.WriteConfig(fmt::format(
      "{{\"startOnLogin\":false,\"port\":{},\"workspaceFolders\":[{{\"path\":\"{}\"}},{{\"path\":\"{}\"}}],"
      "\"sitePorts\":{{\"{}\":{},\"{}\":{},\"{}/x\":{},\"{}/y\":{}}}}}",
      same, proj, gone, proj, live, gone, dead, proj, taken_port, proj, same));
  host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  EXPECT_TRUE(host->WaitForLine(fmt::format("Legacy port {} for {}/x is taken; dropping it", taken_port, proj)));
  auto cfg = json::Read(f.ReadConfig());
  ASSERT_TRUE(cfg) << f.ReadConfig();
  const json::Value& ports = (*cfg)["sitePorts"];
  EXPECT_EQ(*ports[proj].AsInt(), live);
  EXPECT_EQ(*ports[gone].AsInt(), dead);
  EXPECT_FALSE(ports.Find(proj + "/x"));  // taken by another program
  EXPECT_FALSE(ports.Find(proj + "/y"));  // the listening port itself

  std::string L = std::to_string(live);
  RawAnswer typed = Request(live, "127.0.0.1:" + L, "/proj/a.fernwick?x=1", "GET", kTyped);
  EXPECT_EQ(typed.status, 302);
  std::string to = typed.header["location"];
  EXPECT_TRUE(base::HasPrefix(to, "http://")) << to;
  EXPECT_TRUE(base::HasSuffix(to, fmt::format(".localhost:{}/proj/a.fernwick?x=1", port))) << to;
  EXPECT_EQ(typed.header["referrer-policy"], "strict-origin");
  EXPECT_EQ(typed.header["x-frame-options"], "DENY");
  EXPECT_EQ(typed.header["content-security-policy"], "frame-ancestors 'none'");
  EXPECT_EQ(typed.header["cache-control"], "no-store");
  // The redirect leads to the page on its folder's site.
  std::string site = to.substr(7, to.find('/', 7) - 7);
  EXPECT_EQ(Request(port, site, "/proj/a.fernwick", "GET", kTyped).status, 200);

  struct Case {
    std::string host, target, method, extra;
    int status;
    std::string body;  // a part of the body
  } cases[] = {
      {"localhost:" + L, "/proj/a.fernwick", "GET", kTyped, 302, ""},
      {"127.0.0.1:" + L, "/proj/a.fernwick", "GET", kFetch, 404, "Nothing is open at this address"},
      {"127.0.0.1:" + L, "/proj/a.fernwick", "POST", "Content-Length: 0\r\n", 404, "Nothing is open at this address"},
      {"127.0.0.1:" + L, "/proj/b.html", "GET", kTyped, 404, "Nothing is open at this address"},
      {"127.0.0.1:" + L, "/proj/.hidden/a.fernwick", "GET", kTyped, 404, "Nothing is open at this address"},
      {"[::1]:" + L, "/proj/a.fernwick", "GET", kTyped, 403, "Forbidden"},
      {"127.0.0.1:" + L, "/proj/a.fernwick", "GET",
       "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n", 403, "Forbidden"},
      {"127.0.0.1:" + std::to_string(dead), "/gone/a.fernwick", "GET", kTyped, 404,
       "This trusted folder needs approving again"},
  };
  for (const Case& c : cases) {
    int on = std::stoi(c.host.substr(c.host.rfind(':') + 1));
    RawAnswer a = Request(on, c.host, c.target, c.method, c.extra);
    EXPECT_EQ(a.status, c.status) << c.host << c.target << " " << c.extra;
    EXPECT_NE(a.body.find(c.body), std::string::npos) << c.host << c.target << " " << a.body.substr(0, 80);
    if (c.status == 404) {
      EXPECT_EQ(a.header["referrer-policy"], "no-referrer");
    }
  }
}

TEST_F(Recovery, TheMovedFirstSiteRedirectsAndRefusesOldSaves) {
  Page("proj/a.fernwick");
  std::string proj = f.home + "/proj";
  Start(fmt::format(",\"workspaceFolders\":[{{\"path\":\"{}\"}}],\"siteSlugs\":{{\"{}\":\"fernwick\",\"{}/a.fernwick\":"
                    "\"fernwick-glass\"}}",
                    proj, proj, proj));
  std::string dash = fmt::format("fernwick.localhost:{}", port);
  RawAnswer nav = Request(port, dash, "/proj/a.fernwick?x=1", "GET", kTyped);
  EXPECT_EQ(nav.status, 302);
  EXPECT_EQ(nav.header["location"], fmt::format("http://fernwick1.localhost:{}/proj/a.fernwick?x=1", port));
  EXPECT_EQ(nav.header["referrer-policy"], "strict-origin");
  RawAnswer save = Request(port, dash, "/_/save/t", "POST", "Sec-Fetch-Site: same-origin\r\nContent-Length: 0\r\n");
  EXPECT_EQ(save.status, 409);
  EXPECT_EQ(save.body, fmt::format("{{\"code\":\"site-moved\",\"msg\":\"Your latest change wasn't saved because this "
                                   "page's address moved when Fernwick updated. Copy the text you just changed first, "
                                   "reload to go to the new address, and paste it back to save.\",\"to\":\"http://"
                                   "fernwick1.localhost:{}/\"}}\n",
                                   port));
  EXPECT_EQ(save.header["cache-control"], "no-store");
  // Neither a dashboard path nor a write from another site is claimed: the
  // dashboard answers them (no page token; no writes outside its interface;
  // no such path of its own).
  EXPECT_EQ(Request(port, dash, "/api/x", "POST", "Sec-Fetch-Site: same-origin\r\nContent-Length: 0\r\n").status, 403);
  EXPECT_EQ(Request(port, dash, "/_/save/t", "POST", "Sec-Fetch-Site: same-site\r\nContent-Length: 0\r\n").status,
            405);
  EXPECT_EQ(Request(port, dash, "/proj/a.fernwick", "GET", kFetch).status, 404);

  // A label no open site serves any more sends a navigation on to the page's
  // current address when it remembers its key.
  std::string old = fmt::format("fernwick-glass.localhost:{}", port);
  RawAnswer retired = Request(port, old, "/proj/a.fernwick", "GET", kTyped);
  EXPECT_EQ(retired.status, 302);
  EXPECT_EQ(retired.header["location"], fmt::format("http://fernwick1.localhost:{}/proj/a.fernwick", port));
  EXPECT_EQ(Request(port, old, "/proj/a.fernwick", "GET", kFetch).status, 404);
}

}  // namespace
}  // namespace fernwick::testing
