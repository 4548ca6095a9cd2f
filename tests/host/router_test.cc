// The host router against the running program: who answers each Host name,
// the fixed answers and their headers, and CONNECT tunnels back into the
// same server.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"

namespace fernwick::testing {
namespace {

constexpr std::string_view kNoFolderBody =
    "{\"error\":\"No open folder\",\"message\":\"No folder Fernwick is serving right now contains this file. Open the "
    "file in Fernwick first, or send the request to its folder's address, which fernwick wire where \\u003cfile\\u003e "
    "prints.\"}\n";

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port));
    host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray"));
  }
  void TearDown() override { EXPECT_EQ(host->Stop(SIGTERM), 0); }
  std::string H(const std::string& name) const { return fmt::format("{}:{}", name, port); }

  HostFolders f;
  int port = 0;
  std::unique_ptr<HostProcess> host;
};

TEST_F(RouterTest, AnswersEachHostName) {
  struct Case {
    std::string host, target, method, extra;
    int status;
    std::string body;  // the whole body, or a part of it when it starts with "~"
  };
  std::string label64(64, 'a');
  std::vector<Case> cases = {
      {"127.0.0.1:1", "/", "GET", "", 403, "Forbidden\n"},
      {"127.0.0.1", "/", "GET", "", 403, "Forbidden\n"},
      {H("-bad.localhost"), "/", "GET", "", 403, "Forbidden\n"},
      {H("bad-.localhost"), "/", "GET", "", 403, "Forbidden\n"},
      {H(label64 + ".localhost"), "/", "GET", "", 403, "Forbidden\n"},
      {H("two.labels.localhost"), "/", "GET", "", 403, "Forbidden\n"},
      {H("example.com"), "/", "GET", "", 403, "Forbidden\n"},
      {H(std::string(63, 'a') + ".localhost"), "/", "GET", "", 404, "~Nothing is open at this address"},
      {H("Nobody-Here.localhost"), "/page.html", "GET", "", 404, "~Nothing is open at this address"},
      // The dashboard: a typed address enters through a one-time ticket.
      {H("fernwick.localhost"), "/", "GET", "", 302, ""},
      {H("fernwick.localhost"), "/nothing", "GET", "", 404, "{\"error\":\"Not Found\",\"reason\":\"missing\"}\n"},
      {H("127.0.0.1"), "/_/api/docs/missing.html", "GET", "", 404, std::string(kNoFolderBody)},
      {H("localhost"), "/_/api/docs/missing.html", "POST", "", 404, std::string(kNoFolderBody)},
      // Not a script-interface request: the landing page answers.
      {H("127.0.0.1"), "/_/api/", "GET", "", 200, "~Fernwick is running"},
      {H("127.0.0.1"), "/_/api///", "GET", "", 200, "~Fernwick is running"},
      {H("127.0.0.1"), "/_/api/a.html", "GET", "Origin: http://127.0.0.1\r\n", 200, "~Fernwick is running"},
      {H("[::1]"), "/", "GET", "", 200, "~Fernwick is running"},
      // The agent lane is asked only under the exact loopback names.
      {H("localhost"), "/_/agent/v1/sessions", "GET", "", 403, "~requires 127.0.0.1 on this port"},
      {H("LOCALHOST"), "/_/agent/v1/sessions", "GET", "", 200, "~Fernwick is running"},
      {H("localhost"), "/programs", "GET", "", 200, "~Fernwick is running"},  // only on 127.0.0.1
      {H("127.0.0.1"), "/programs/x", "POST", "", 405, "Method Not Allowed\n"},
      // Cross-site: a subresource and a link from a foreign page are refused,
      // an address the person typed passes.
      {H("127.0.0.1"), "/", "GET", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n", 403, "Forbidden\n"},
      {H("127.0.0.1"), "/", "GET",
       "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n"
       "Referer: http://evil.example/\r\n",
       403, "Forbidden\n"},
      {H("127.0.0.1"), "/", "GET", "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n",
       200, "~Fernwick is running"},
      {H("127.0.0.1"), "/", "GET",
       "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n" +
           fmt::format("Referer: http://notes.localhost:{}/a.html\r\n", port),
       200, "~Fernwick is running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.host + c.target + " " + c.extra);
    RawAnswer a = Request(port, c.host, c.target, c.method, c.extra);
    EXPECT_EQ(a.status, c.status);
    if (c.body.starts_with("~")) {
      EXPECT_NE(a.body.find(c.body.substr(1)), std::string::npos) << a.body;
    } else {
      EXPECT_EQ(a.body, c.body);
    }
    if (c.status == 403) {
      // The agent lane refuses in JSON, everything else in plain text.
      EXPECT_EQ(a.header["content-type"], c.target.starts_with("/_/agent/v1") ? "application/json; charset=utf-8"
                                                                            : "text/plain; charset=utf-8");
    }
  }
}

TEST_F(RouterTest, FixedAnswersCarryTheirHeaders) {
  RawAnswer landing = Request(port, H("127.0.0.1"), "/");
  EXPECT_EQ(landing.status, 200);
  EXPECT_EQ(landing.header["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(landing.header["referrer-policy"], "no-referrer");
  EXPECT_EQ(landing.header["cache-control"], "no-store");
  EXPECT_EQ(landing.header["x-frame-options"], "DENY");
  EXPECT_EQ(landing.header["content-security-policy"], "frame-ancestors 'none'");
  EXPECT_EQ(landing.body.find("<script"), std::string::npos);
  EXPECT_NE(landing.body.find("<title>Fernwick</title>"), std::string::npos);
  EXPECT_NE(landing.body.find("prefers-color-scheme:dark"), std::string::npos);

  RawAnswer nothing = Request(port, H("gone.localhost"), "/a.html");
  EXPECT_EQ(nothing.status, 404);
  EXPECT_EQ(nothing.header["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(nothing.header["referrer-policy"], "no-referrer");
  EXPECT_EQ(nothing.header["cache-control"], "no-store");
  EXPECT_EQ(nothing.header["x-frame-options"], "DENY");
  EXPECT_EQ(nothing.header["content-security-policy"], "frame-ancestors 'none'");
  for (std::string_view part : {"<html lang=\"en\">", "<title>Fernwick</title>", "max-width:29rem",
                                "Open the file from your file manager", "Trust the file's project folder"}) {
    EXPECT_NE(nothing.body.find(part), std::string::npos) << part;
  }

  RawAnswer script = Request(port, H("127.0.0.1"), "/_/api/x.html");
  EXPECT_EQ(script.header["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(script.header["cache-control"], "no-store");

  RawAnswer programs = Request(port, H("127.0.0.1"), "/programs");
  EXPECT_EQ(programs.status, 302);
  EXPECT_EQ(programs.header["location"], fmt::format("http://fernwick.localhost:{}/settings", port));
  EXPECT_EQ(programs.header["cache-control"], "no-store");
  RawAnswer post = Request(port, H("127.0.0.1"), "/programs", "POST");
  EXPECT_EQ(post.header["allow"], "GET, HEAD");

  RawAnswer old = Request(port, H("dashboard.fernwick.localhost"), "/settings?x=1");
  EXPECT_EQ(old.status, 302);
  EXPECT_EQ(old.header["location"], fmt::format("http://fernwick.localhost:{}/settings?x=1", port));
  EXPECT_EQ(old.header["referrer-policy"], "no-referrer");
  EXPECT_EQ(old.header["cache-control"], "no-store");

  // A dashboard frame load from another site passes with the dashboard as
  // its only frame ancestor.
  RawAnswer frame = Request(port, H("127.0.0.1"), "/?workspace-frame=1", "GET",
                            "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: iframe\r\n");
  EXPECT_EQ(frame.status, 200);
  EXPECT_NE(frame.header["content-security-policy"].find(fmt::format("frame-ancestors http://fernwick.localhost:{}", port)),
            std::string::npos);
}

TEST_F(RouterTest, ConnectTunnelsBackIntoTheServer) {
  // The tunnelled request is sent right behind the CONNECT, before the 200
  // line comes back: none of it may be lost.
  std::string raw = RawExchange(port, fmt::format("CONNECT nothing.localhost:{0} HTTP/1.1\r\nHost: nothing.localhost:{0}\r\n\r\n"
                                                  "GET /a.html HTTP/1.1\r\nHost: nothing.localhost:{0}\r\n"
                                                  "Connection: close\r\n\r\n",
                                                  port));
  const std::string established = "HTTP/1.1 200 Connection Established\r\n\r\n";
  ASSERT_TRUE(raw.starts_with(established)) << raw;
  RawAnswer inner = ParseAnswer(raw.substr(established.size()));
  EXPECT_EQ(inner.status, 404);
  EXPECT_NE(inner.body.find("Nothing is open at this address"), std::string::npos);

  // No tunnel inside a tunnel.
  raw = RawExchange(port, fmt::format("CONNECT a.localhost:{0} HTTP/1.1\r\nHost: a.localhost:{0}\r\n\r\n"
                                      "CONNECT b.localhost:{0} HTTP/1.1\r\nHost: b.localhost:{0}\r\nConnection: close\r\n\r\n",
                                      port));
  ASSERT_TRUE(raw.starts_with(established)) << raw;
  EXPECT_EQ(ParseAnswer(raw.substr(established.size())).status, 403);

  for (const std::string& target : {fmt::format("example.com:{}", port), std::string("a.localhost:1")}) {
    SCOPED_TRACE(target);
    raw = RawExchange(port, fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\nConnection: close\r\n\r\n", target));
    EXPECT_EQ(ParseAnswer(raw).status, 403) << raw;
  }
}

}  // namespace
}  // namespace fernwick::testing
