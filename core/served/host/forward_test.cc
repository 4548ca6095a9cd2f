// Forwarding to the live-room service through a folder's front and the
// dashboard's interface, against a stand-in service that echoes what
// arrived.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/served/front/forward.h"
#include "core/served/front/front.h"
#include "core/served/commits/commit_host.h"
#include "core/served/commits/commit_types.h"
#include "core/served/answers/gate.h"
#include "core/served/host/dashboard_api.h"
#include "core/served/host/test_host.h"
#include "lib/base/file_util.h"
#include "lib/http/client.h"
#include "lib/http/local_server_for_test.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::servedhost {
namespace {

const std::string kSecret(64, 'e');
const std::string kServiceEpoch = "5555666677778888";
constexpr std::string_view kOwnCookie = "svc=1; Path=/";

// Echoes {"target","headers"} and sets the front's cookie and its own.
struct Service {
  std::atomic<int> calls{0};
  http::LocalServer server{[this](http::ResponseWriter& w, http::Request& r) {
    ++calls;
    if (r.query().Has("workspace-frame")) return Page(w, r);
    json::Object headers;
    for (const auto& [k, v] : r.header.fields()) headers.Set(base::ToLower(k), v);
    json::Object o;
    o.Set("target", r.target);
    o.Set("headers", json::Value(std::move(headers)));
    w.header().Add("Set-Cookie", std::string(servedfront::kAdminCookie));
    w.header().Add("Set-Cookie", std::string(kOwnCookie));
    w.header().Set("Content-Type", "application/json");
    (void)w.Write(*json::Write(json::Value(std::move(o))));
  }};
  std::string url() const { return server.URL(""); }
  // A page as the service renders it for a workspace frame: cacheable,
  // refusing frames, with a stale token of its own; "as=text" answers it
  // as plain text.
  static void Page(http::ResponseWriter& w, http::Request& r) {
    w.header().Set("Content-Type", r.query().Get("as") == "text" ? "text/plain" : "text/html; charset=utf-8");
    w.header().Set("ETag", "\"page\"");
    w.header().Set("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT");
    w.header().Set("X-Frame-Options", "DENY");
    w.header().Set("X-Saw-If-None-Match", r.header.Get("If-None-Match").empty() ? "no" : "yes");
    (void)w.Write(std::string(kFramedPage));
  }
  static constexpr std::string_view kFramedPage = R"(<html savetoken="stale"><p>from the service</p></html>)";
};

class Forwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir.Sub("a.html")) << "<p>a</p>";
    std::ofstream(dir.Sub("notes.html")) << R"(<p>n</p><script merge="blockeditor" wisp="live">{}</script>)";
    ASSERT_TRUE(th.error.empty()) << th.error;
    ASSERT_TRUE(th.host->SetServicePeer(svc.url(), kSecret, kServiceEpoch));
  }
  // A request to the folder's front.
  std::unique_ptr<http::ClientResponse> Front(const std::string& method, const std::string& target,
                                              std::vector<std::pair<std::string, std::string>> headers = {},
                                              std::string body = {}) {
    http::ClientRequest req;
    req.method = method;
    req.url = fmt::format("http://127.0.0.1:{}{}", th.port, target);
    req.header.Set("Host", th.public_host);
    for (const auto& [k, v] : headers) req.header.Set(k, v);
    if (method == "POST") {
      req.body = std::move(body);
      req.content_length = static_cast<int64_t>(req.body.size());
    }
    auto resp = client.Do(req);
    EXPECT_TRUE(resp.has_value()) << resp.error().message();
    return resp ? std::move(*resp) : nullptr;
  }
  // The stand-in's echo; an empty one when the answer is not its echo.
  json::Value Echo(http::ClientResponse& resp) {
    const std::string body = resp.ReadBody().value_or("");
    auto v = json::Read(body);
    if (!v || !v->IsObject() || !(*v)["target"].IsString()) {
      ADD_FAILURE() << resp.status << " " << body;
      json::Object empty;
      empty.Set("target", "");
      empty.Set("headers", json::Value(json::Object{}));
      return json::Value(std::move(empty));
    }
    return *v;
  }

  base::ScopedTempDir dir;
  Service svc;
  testing::TestHost th{dir.path(), {.service = true}};
  http::Client client;
};

TEST_F(Forwarding, LiveStreamsGoToTheServiceWithTheCoresHeadersOnly) {
  auto resp = Front("GET", "/_/live-sync/stream?document-url=/a.html",
                    {{"X-Trial-Root", "evil"}, {"X-Forwarded-For", "10.1.1.1"}, {"Authorization", "Bearer nope"}});
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 200);
  json::Value e = Echo(*resp);
  EXPECT_EQ(e["target"].string(), "/v1/route/_/live-sync/stream?document-url=/a.html");
  const json::Value& h = e["headers"];
  EXPECT_EQ(h["authorization"].string(), "Bearer " + kSecret);
  EXPECT_EQ(h["x-trial-epoch"].string(), th.host->Epoch());
  EXPECT_EQ(h["x-trial-peer-epoch"].string(), kServiceEpoch);
  EXPECT_EQ(h["x-trial-root"].string(), "r1");
  EXPECT_EQ(h["x-trial-public-host"].string(), th.public_host);
  EXPECT_EQ(h["x-trial-public-origin"].string(), "http://" + th.public_host);
  EXPECT_FALSE(h.object().Contains("x-forwarded-for"));
  EXPECT_FALSE(h.object().Contains("x-forwarded-host"));
  EXPECT_FALSE(h.object().Contains("x-trial-canonical"));
  std::vector<std::string> cookies = resp->header.Values("Set-Cookie");
  EXPECT_EQ(std::count(cookies.begin(), cookies.end(), std::string(kOwnCookie)), 1);
  EXPECT_EQ(std::count(cookies.begin(), cookies.end(), std::string(servedfront::kAdminCookie)), 1);

  // Presence and sync data go there too; a read of presence does not.
  EXPECT_EQ(Echo(*Front("POST", "/_/presence",
                          {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://" + th.public_host}}, "{}"))["target"].string(), "/v1/route/_/presence");
  EXPECT_EQ(Echo(*Front("GET", "/_/sync/data/"))["target"].string(), "/v1/route/_/sync/data/");
  const int before = svc.calls.load();
  Front("GET", "/_/presence");
  EXPECT_EQ(svc.calls.load(), before);
}

TEST_F(Forwarding, PageDataGoesThereOnlyForPagesWithALivePageStore) {
  auto live = Front("GET", "/_/api/notes.html");
  json::Value e = Echo(*live);
  EXPECT_EQ(e["target"].string(), "/v1/route/_/api/notes.html");
  EXPECT_EQ(e["headers"]["x-trial-canonical"].string(), dir.Sub("notes.html"));
  const int before = svc.calls.load();
  auto plain = Front("GET", "/_/api/a.html");
  (void)plain->ReadBody();
  EXPECT_EQ(svc.calls.load(), before);
}

TEST_F(Forwarding, PlainDataQueriesGoThereForPagesWithALivePageStore) {
  json::Value e = Echo(*Front("GET", "/notes.html/x?data=%7Bt:p%7D"));
  EXPECT_EQ(e["target"].string(), "/v1/route/notes.html/x?data=%7Bt:p%7D");
  EXPECT_EQ(e["headers"]["x-trial-canonical"].string(), dir.Sub("notes.html"));
  EXPECT_EQ(Echo(*Front("POST", "/notes.html?data=p", {{"Content-Type", "application/json"}}, "{}"))["target"].string(),
            "/v1/route/notes.html?data=p");
  const int before = svc.calls.load();
  // Not a data request, or a page without a store: the core answers.
  auto page = Front("GET", "/notes.html?q=1");
  EXPECT_EQ(page->status, 200);
  (void)page->ReadBody();
  auto plain = Front("GET", "/a.html?data=p");
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(*plain->ReadBody(), R"("a")");
  EXPECT_EQ(svc.calls.load(), before);
}

TEST_F(Forwarding, ForwardedDataWritesAreToldAsSavedOrOutsideChanges) {
  base::ScopedTempDir other;
  const std::string page = R"(<p>n</p><script merge="blockeditor" wisp="live">{}</script>)";
  std::ofstream(other.Sub("notes.html")) << page;
  std::mutex mu;
  std::condition_variable told;
  std::vector<std::string> heard;
  testing::TestHostFlags flags;
  flags.service = true;
  flags.external_write = [&](const std::string& path, std::string_view bytes) {
    std::lock_guard lk(mu);
    heard.push_back("external " + path + " " + std::string(bytes));
    told.notify_all();
  };
  flags.document_saved = [&](const std::string& path, std::string_view bytes) {
    std::lock_guard lk(mu);
    heard.push_back("saved " + path + " " + std::string(bytes));
    told.notify_all();
  };
  testing::TestHost t2(other.path(), std::move(flags));
  ASSERT_TRUE(t2.error.empty()) << t2.error;
  ASSERT_TRUE(t2.host->SetServicePeer(svc.url(), kSecret, kServiceEpoch));
  auto post = [&](std::vector<std::pair<std::string, std::string>> headers) {
    http::ClientRequest req;
    req.method = "POST";
    req.url = fmt::format("http://127.0.0.1:{}/_/api/notes.html", t2.port);
    req.header.Set("Host", t2.public_host);
    req.header.Set("Content-Type", "application/json");
    for (const auto& [k, v] : headers) req.header.Set(k, v);
    req.body = "{}";
    req.content_length = 2;
    auto resp = client.Do(req);
    EXPECT_TRUE(resp.has_value());
    if (resp) (void)(*resp)->ReadBody();
    return resp ? (*resp)->status : 0;
  };
  EXPECT_EQ(post({}), 200);
  const std::string token = t2.host->Front("r1")->TokenFor("notes.html");
  EXPECT_EQ(post({{"Origin", "http://" + t2.public_host}, {"Sec-Fetch-Site", "same-origin"}, {"Save-Token", token}}),
            200);
  // The hooks are told once the answer is out, so the client may read it first.
  std::unique_lock lk(mu);
  told.wait_for(lk, std::chrono::seconds(10), [&] { return heard.size() >= 2; });
  EXPECT_EQ(heard, (std::vector<std::string>{"external " + other.Sub("notes.html") + " " + page,
                                             "saved " + other.Sub("notes.html") + " " + page}));
}

TEST_F(Forwarding, DetachedTheCoreAnswersAndUnconfirmedPagesRefuseDataWrites) {
  th.host->DetachService(true);
  const int before = svc.calls.load();
  // The core's own hub answers the stream while detached.
  auto stream = Front("GET", "/_/live-sync/stream?document-url=/a.html");
  ASSERT_EQ(stream->status, 200);
  std::string got;
  char buf[256];
  while (got.find(": connected") == std::string::npos) {
    auto n = stream->body().Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_TRUE(got.starts_with("event: cursor\n")) << got;
  stream.reset();
  EXPECT_EQ(svc.calls.load(), before);

  // A page committed while detached stays unconfirmed after attaching again.
  commits::CommitRequest req;
  req.Kind = "browser-save";
  req.Name = "notes.html";
  req.Bytes = R"(<p>m</p><script merge="blockeditor" wisp="live">{}</script>)";
  req.Text = true;
  auto res = th.host->Commits("r1")->Commit(&req);
  ASSERT_TRUE(res) << res.error().message();
  ASSERT_EQ(res->Outcome, "committed");
  EXPECT_EQ(th.host->UnconfirmedCount(), 1u);
  th.host->DetachService(false);
  auto write = Front("POST", "/_/api/notes.html", {{"Content-Type", "application/json"}}, "{}");
  EXPECT_EQ(write->status, 503);
  EXPECT_EQ(write->header.Get("Retry-After"), "1");
  EXPECT_EQ(*write->ReadBody(), R"({"reason":"unconfirmed","retryable":true})");
  EXPECT_EQ(svc.calls.load(), before);
  // Reads still go to the service.
  EXPECT_EQ(Echo(*Front("GET", "/_/api/notes.html"))["target"].string(), "/v1/route/_/api/notes.html");
}

TEST_F(Forwarding, AServiceThatIsGoneAnswersRetryable503) {
  ASSERT_TRUE(th.host->SetServicePeer("http://127.0.0.1:1", kSecret, kServiceEpoch));
  auto resp = Front("GET", "/_/live-sync/stream?document-url=/a.html");
  EXPECT_EQ(resp->status, 503);
  EXPECT_EQ(resp->header.Get("Retry-After"), "1");
  EXPECT_EQ(*resp->ReadBody(), R"({"reason":"service-unavailable","retryable":true})");
  th.host->ClearServicePeer();
  auto none = Front("GET", "/_/live-sync/stream?document-url=/a.html");
  EXPECT_EQ(none->status, 503);
}

TEST_F(Forwarding, FramedWorkspacePagesComeBackFramableUncachedAndWithTheirToken) {
  const std::string page(Service::kFramedPage);
  const std::string token = th.host->Front("r1")->TokenFor("a.html");
  const std::string with_token =
      R"(<html savetoken=")" + token + R"(" fernwicktoken=")" + token + R"("><p>from the service</p></html>)";
  const std::vector<std::pair<std::string, std::string>> cross = {{"Sec-Fetch-Dest", "iframe"},
                                                                   {"Sec-Fetch-Site", "cross-site"}};
  auto plus = [](std::vector<std::pair<std::string, std::string>> h, std::pair<std::string, std::string> more) {
    h.push_back(std::move(more));
    return h;
  };
  struct Case {
    const char* what;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  } cases[] = {
      {"a frame of the dashboard", "/a.html?workspace-frame=1", plus(cross, {"If-None-Match", "\"page\""}), with_token},
      {"a frame of the same origin", "/a.html?workspace-frame=1",
       {{"Sec-Fetch-Dest", "iframe"}, {"Sec-Fetch-Site", "same-origin"}}, page},
      {"the runtime's own fetch", "/a.html?workspace-frame=1", plus(cross, {"Wisp-Source", "1"}), page},
      {"not a page", "/a.html?workspace-frame=1&as=text", cross, page},
  };
  for (const Case& c : cases) {
    auto resp = Front("GET", c.target, c.headers);
    ASSERT_TRUE(resp) << c.what;
    const std::string body = resp->ReadBody().value_or("<read failed>");
    EXPECT_EQ(resp->status, 200) << c.what;
    EXPECT_EQ(body, c.body) << c.what;
    EXPECT_EQ(resp->header.Get("Content-Length"), std::to_string(c.body.size())) << c.what;
    // Framable by the dashboard, never cached, the service never asked for a 304.
    std::vector<std::string> policies = resp->header.Values("Content-Security-Policy");
    EXPECT_EQ(std::count(policies.begin(), policies.end(), "frame-ancestors " + th.dashboard), 1) << c.what;
    EXPECT_EQ(resp->header.Get("X-Frame-Options"), "") << c.what;
    EXPECT_EQ(resp->header.Get("ETag"), "") << c.what;
    EXPECT_EQ(resp->header.Get("Last-Modified"), "") << c.what;
    EXPECT_EQ(resp->header.Get("Cache-Control"), "no-store") << c.what;
    EXPECT_EQ(resp->header.Get("X-Saw-If-None-Match"), "no") << c.what;
  }
}

TEST(DropRepeatedCookies, KeepsOnlyWhatWasNotSent) {
  http::Header h;
  h.Add("Set-Cookie", "a=1");
  h.Add("Set-Cookie", "b=2");
  h.Add("Set-Cookie", "b=2");
  h.Add("Set-Cookie", "c=3");
  servedfront::DropRepeatedCookies(h, {"a=1"});
  EXPECT_EQ(h.Values("Set-Cookie"), (std::vector<std::string>{"b=2", "b=2", "c=3"}));
  servedfront::DropRepeatedCookies(h, {"b=2"});
  EXPECT_EQ(h.Values("Set-Cookie"), (std::vector<std::string>{"c=3"}));
}

TEST_F(Forwarding, TheDashboardsInterfaceGoesToTheShellButItsAppPart) {
  http::Handler app = [](http::ResponseWriter& w, http::Request&) { (void)w.Write("app"); };
  http::LocalServer dash(DashboardAPISplit(app, th.host->DashboardAPI()));
  auto get = [&](const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::ClientRequest req;
    req.url = dash.URL(target);
    for (const auto& [k, v] : headers) req.header.Set(k, v);
    return std::move(*client.Do(req));
  };
  EXPECT_EQ(*get("/api/app/state")->ReadBody(), "app");
  auto fwd = get("/api/x%2Fy?q=1", {{"Cookie", "dash=1"}, {"X-Trial-Epoch", "evil"}, {"Authorization", "Basic x"},
                                     {"X-Forwarded-Host", "evil"}});
  json::Value e = Echo(*fwd);
  EXPECT_EQ(e["target"].string(), "/v1/shell/api/x%2Fy?q=1");
  const json::Value& h = e["headers"];
  EXPECT_FALSE(h.object().Contains("cookie"));
  EXPECT_FALSE(h.object().Contains("x-forwarded-host"));
  EXPECT_EQ(h["authorization"].string(), "Bearer " + kSecret);
  EXPECT_EQ(h["x-trial-epoch"].string(), th.host->Epoch());
  EXPECT_EQ(h["x-trial-peer-epoch"].string(), kServiceEpoch);
  EXPECT_EQ(h["x-trial-public-origin"].string(), fmt::format("http://127.0.0.1:{}", dash.port));

  th.host->DetachService(true);
  const int before = svc.calls.load();
  auto detached = get("/api/x");
  EXPECT_EQ(detached->status, 503);
  EXPECT_EQ(*detached->ReadBody(), R"({"reason":"service-unavailable","retryable":true})");
  EXPECT_EQ(svc.calls.load(), before);
  EXPECT_EQ(*get("/api/app/state")->ReadBody(), "app");
}

}  // namespace
}  // namespace fernwick::servedhost
