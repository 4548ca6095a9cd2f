// The live-room service as the running program sees it: the fake service
// (tests/servicefake) is started by the core, and the test acts as the
// service with the control address and secret the core gave it.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/http/client.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/text_files.h"
#include "tests/host/service_core.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFrontCookie = "isAdminOfCurrentResource=true; Path=/; SameSite=Lax";

struct Got {
  int status = 0;
  std::string body;
  http::Header header;
};

class LiveRoomService : public ServiceCoreTest {
 protected:
  void WriteFiles() override {
    WriteText(notes + "/a.html", "<p>a</p>");
    WriteText(notes + "/notes.html", R"(<p>n</p><script merge="blockeditor" wisp="live">{}</script>)");
    WriteText(notes + "/plain.html", "<p>plain</p>");
    WriteText(notes + "/framed.html", "<html><p>framed</p></html>");
  }

  Got Send(http::ClientRequest req) {
    auto resp = client.Do(req);
    if (!resp) return {0, resp.error().message(), {}};
    Got g{(*resp)->status, "", (*resp)->header};
    g.body = (*resp)->ReadBody().value_or("<read failed>");
    return g;
  }
  Got Ctl(const std::string& method, const std::string& path, std::string body = {},
          std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::ClientRequest req;
    req.method = method;
    req.url = ctl + path;
    req.header.Set("Authorization", "Bearer " + secret);
    for (const auto& [k, v] : headers) req.header.Set(k, v);
    if (!body.empty() || method == "POST") {
      req.body = std::move(body);
      req.content_length = static_cast<int64_t>(req.body.size());
    }
    return Send(std::move(req));
  }
  http::ClientRequest FrontRequest(const std::string& target) const {
    http::ClientRequest req;
    req.url = fmt::format("http://127.0.0.1:{}{}", port, target);
    req.header.Set("Host", H);
    req.timeout = std::chrono::seconds(20);
    return req;
  }
  // The fake's records of requests whose path begins with prefix.
  std::vector<json::Value> Records(const std::string& prefix) {
    std::vector<json::Value> out;
    std::istringstream in(ReadText(data + "/requests.jsonl"));
    for (std::string line; std::getline(in, line);) {
      auto v = json::Read(line);
      if (v && (*v)["path"].IsString() && (*v)["path"].string().starts_with(prefix)) out.push_back(*v);
    }
    return out;
  }

  http::Client client;
};

TEST_F(LiveRoomService, TheControlInterfaceGuardsAndCommits) {
  struct Guard {
    std::string name, method, path, auth;
    std::vector<std::pair<std::string, std::string>> extra;
    int status;
    std::string body;
  } guards[] = {
      {"no auth", "GET", "/health", "", {}, 401, R"({"error":"unauthorized"})"},
      {"lower bearer", "GET", "/health", "bearer " + secret, {}, 401, R"({"error":"unauthorized"})"},
      {"one short", "GET", "/health", "Bearer " + secret.substr(1), {}, 401, R"({"error":"unauthorized"})"},
      {"health", "GET", "/health", "Bearer " + secret, {}, 200, R"({"ok":true,"roots":1})"},
      {"head health", "HEAD", "/health", "Bearer " + secret, {}, 404, ""},
      {"capital C", "POST", "/v1/Commit", "Bearer " + secret, {}, 404, R"({"error":"not found"})"},
      {"stale epoch", "GET", "/health", "Bearer " + secret,
       {{"X-Trial-Epoch", "0000000000000000"}, {"X-Trial-Peer-Epoch", epoch}}, 409,
       R"({"error":"epoch","epoch":")" + epoch + "\"}"},
      {"fresh epoch", "GET", "/health", "Bearer " + secret,
       {{"X-Trial-Epoch", fake_epoch}, {"X-Trial-Peer-Epoch", epoch}}, 200, R"({"ok":true,"roots":1})"},
  };
  for (const Guard& g : guards) {
    http::ClientRequest req;
    req.method = g.method;
    req.url = ctl + g.path;
    if (!g.auth.empty()) req.header.Set("Authorization", g.auth);
    for (const auto& [k, v] : g.extra) req.header.Set(k, v);
    if (g.method == "POST") req.content_length = 0;
    Got got = Send(std::move(req));
    EXPECT_EQ(got.status, g.status) << g.name;
    EXPECT_EQ(got.body, g.body) << g.name;
  }
  EXPECT_EQ(Ctl("POST", "/v1/commit", R"({"root":"<x>"})").body, R"({"error":"unknown root: \u003cx\u003e"})");
  Got peer = Ctl("POST", "/v1/peer", R"({"url":"http://127.0.0.1:1@example.org","secret":")" + std::string(64, 'a') +
                                         R"(","epoch":"0123456789abcdef"})");
  EXPECT_EQ(peer.status, 400);

  // A commit shows in the event stream and its op repeats it.
  Got commit = Ctl("POST", "/v1/commit",
                   fmt::format(R"({{"root":"{}","name":"a.html","kind":"browser-save","opId":"abcdef0123456789",)"
                               R"("bytes":{{"encoding":"utf8","data":"<p>b</p>"}}}})",
                               kRoot));
  ASSERT_EQ(commit.status, 200) << commit.body;
  EXPECT_TRUE(RE2::PartialMatch(commit.body, R"re(^\{"outcome":"committed","reason":null,"refusal":null,"etag":)re"))
      << commit.body;
  EXPECT_EQ(ReadText(notes + "/a.html"), "<p>b</p>");
  Got op = Ctl("GET", "/v1/op/abcdef0123456789");
  EXPECT_TRUE(op.body.ends_with(",\"answer\":" + commit.body + "}")) << op.body;
  EXPECT_EQ(Ctl("POST", "/v1/commit",
                fmt::format(R"({{"root":"{}","name":"a.html","kind":"browser-save","opId":"abcdef012345678",)"
                            R"("bytes":{{"encoding":"utf8","data":"<p>c</p>"}}}})",
                            kRoot))
                .body,
            R"({"error":"invalid opId"})");
  EXPECT_EQ(ReadText(notes + "/a.html"), "<p>b</p>");

  http::ClientRequest events;
  events.url = ctl + "/v1/events?since=" + epoch + ":0";
  events.header.Set("Authorization", "Bearer " + secret);
  events.timeout = std::chrono::seconds(20);
  auto stream = client.Do(events);
  ASSERT_TRUE(stream.has_value());
  std::string got;
  char buf[4096];
  while (got.find("\"opId\":\"abcdef0123456789\"") == std::string::npos) {
    auto n = (*stream)->body().Read(buf, sizeof buf);
    ASSERT_TRUE(n.has_value() && *n > 0) << got;
    got.append(buf, *n);
  }
  EXPECT_NE(got.find(R"({"type":"commit","root":"a1a1a1a1a1a1a1a1","kind":"browser-save","rel":"a.html")"),
            std::string::npos)
      << got;
}

TEST_F(LiveRoomService, LiveRequestsAreForwardedWithTheCoresHeaders) {
  http::ClientRequest req = FrontRequest("/_/live-sync/stream?document-url=/a.html");
  req.header.Set("X-Trial-Root", "evil");
  req.header.Set("X-Forwarded-For", "10.9.9.9");
  auto resp = client.Do(req);
  ASSERT_TRUE(resp.has_value()) << resp.error().message();
  ASSERT_EQ((*resp)->status, 200);
  // The stream never ends: each frame must arrive on its own.
  std::string got;
  char buf[256];
  for (int want = 1; want <= 3; ++want) {
    const std::string frame = fmt::format("data: {{\"n\":{}}}\n\n", want);
    while (got.find(frame) == std::string::npos) {
      auto n = (*resp)->body().Read(buf, sizeof buf);
      ASSERT_TRUE(n.has_value() && *n > 0) << got;
      got.append(buf, *n);
    }
  }
  std::vector<std::string> cookies = (*resp)->header.Values("Set-Cookie");
  EXPECT_EQ(std::count(cookies.begin(), cookies.end(), std::string(kFrontCookie)), 1) << fmt::format("{}", fmt::join(cookies, " | "));
  EXPECT_EQ(std::count(cookies.begin(), cookies.end(), std::string("fakeSession=1; Path=/")), 1);
  resp->reset();

  auto records = Records("/v1/route/");
  ASSERT_EQ(records.size(), 1u);
  const json::Value& r = records[0];
  EXPECT_EQ(r["url"].string(), "/v1/route/_/live-sync/stream?document-url=/a.html");
  EXPECT_TRUE(r["auth"].bool_value());
  const json::Value& h = r["headers"];
  EXPECT_EQ(h["x-trial-epoch"].string(), epoch);
  EXPECT_EQ(h["x-trial-peer-epoch"].string(), fake_epoch);
  EXPECT_EQ(h["x-trial-root"].string(), kRoot);
  EXPECT_EQ(h["x-trial-public-host"].string(), H);
  EXPECT_EQ(h["x-trial-public-origin"].string(), "http://" + H);
  EXPECT_FALSE(h.object().Contains("x-forwarded-for"));

  // Page data goes there only for a page with a live page store.
  Got live = Send(FrontRequest("/_/api/notes.html"));
  EXPECT_EQ(live.status, 200);
  Send(FrontRequest("/_/api/plain.html"));
  records = Records("/v1/route/");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["url"].string(), "/v1/route/_/api/notes.html");
}

TEST_F(LiveRoomService, FramedWorkspacePagesComeBackFromTheServiceReadyForTheDashboard) {
  // The page's token as the core hands it out on a page load of its own.
  http::ClientRequest own = FrontRequest("/framed.html");
  own.header.Set("Sec-Fetch-Dest", "document");
  Got page = Send(std::move(own));
  ASSERT_EQ(page.status, 200);
  std::string token;
  ASSERT_TRUE(RE2::PartialMatch(page.body, R"re(savetoken="([0-9a-f]{64})")re", &token)) << page.body;

  auto framed = [&](std::vector<std::pair<std::string, std::string>> headers) {
    http::ClientRequest req = FrontRequest("/framed.html?workspace-frame=1");
    req.header.Set("Sec-Fetch-Dest", "iframe");
    req.header.Set("Sec-Fetch-Site", "cross-site");
    req.header.Set("If-None-Match", "\"fake-page\"");
    for (const auto& [k, v] : headers) req.header.Set(k, v);
    return Send(std::move(req));
  };
  Got g = framed({});
  ASSERT_EQ(g.status, 200) << g.body;
  EXPECT_TRUE(g.body.starts_with(fmt::format(R"(<!doctype html><html savetoken="{0}" fernwicktoken="{0}" lang="en">)", token)))
      << g.body.substr(0, 200);
  EXPECT_EQ(g.body.find(R"(savetoken="fake")"), std::string::npos);
  EXPECT_EQ(g.header.Get("Content-Length"), std::to_string(g.body.size()));
  std::vector<std::string> policies = g.header.Values("Content-Security-Policy");
  EXPECT_EQ(std::count(policies.begin(), policies.end(), fmt::format("frame-ancestors http://fernwick.localhost:{}", port)), 1)
      << fmt::format("{}", fmt::join(policies, " | "));
  EXPECT_EQ(g.header.Get("ETag"), "");
  EXPECT_EQ(g.header.Get("Last-Modified"), "");
  EXPECT_EQ(g.header.Get("X-Frame-Options"), "");
  EXPECT_EQ(g.header.Get("Cache-Control"), "no-store");
  // The service was asked for the whole page, with the core's headers.
  std::string echo;
  ASSERT_TRUE(RE2::PartialMatch(g.body, R"re(<script type="application/json" id="echo">(.*)</script>)re", &echo)) << g.body;
  auto e = json::Read(echo);
  ASSERT_TRUE(e) << echo;
  EXPECT_EQ((*e)["url"].string(), "/v1/route/framed.html?workspace-frame=1");
  EXPECT_FALSE((*e)["headers"].object().Contains("if-none-match"));
  EXPECT_EQ((*e)["headers"]["x-trial-root"].string(), kRoot);

  // The runtime's own fetch of the page gets it as the service wrote it.
  Got own_fetch = framed({{"Wisp-Source", "1"}});
  ASSERT_EQ(own_fetch.status, 200);
  EXPECT_TRUE(own_fetch.body.starts_with(R"(<!doctype html><html lang="en" savetoken="fake">)")) << own_fetch.body.substr(0, 200);
  EXPECT_EQ(own_fetch.header.Get("Cache-Control"), "no-store");
}

TEST_F(LiveRoomService, AServiceThatWentAwayAnswersRetryable503) {
  http::ClientRequest close;
  close.method = "POST";
  close.url = fake + "/fake/close-listener";
  close.content_length = 0;
  ASSERT_EQ(Send(std::move(close)).status, 200);
  auto expect_503 = [&](const std::string& what) {
    Got g = Send(FrontRequest("/_/live-sync/stream?document-url=/a.html"));
    EXPECT_EQ(g.status, 503) << what;
    EXPECT_EQ(g.header.Get("Retry-After"), "1") << what;
    EXPECT_EQ(g.body, R"({"reason":"service-unavailable","retryable":true})") << what;
  };
  expect_503("closed listener");
  ASSERT_EQ(::kill(fake_pid, SIGKILL), 0);
  ASSERT_TRUE(host->WaitForLine("The live-room service exited"));
  expect_503("killed");
}

}  // namespace
}  // namespace fernwick::testing
