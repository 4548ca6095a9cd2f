// The control interface's transport: the secret, the epochs, the route
// table, bodies, op ids and the service-link routes.
#include "core/served/control/control.h"

#include <gtest/gtest.h>

#include "core/served/control/api.h"
#include "core/served/control/control_fixture.h"
#include "lib/json/writer.h"

namespace fernwick::servedcontrol {
namespace {

using testing::Answer;
using testing::ControlTest;
using testing::kPeerEpoch;
using testing::kSecret;

TEST_F(ControlTest, TheSecretGuardsEveryRoute) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> headers;
  } cases[] = {
      {"none", {}},
      {"lower-case scheme", {{"Authorization", "bearer " + kSecret}}},
      {"one short", {{"Authorization", "Bearer " + kSecret.substr(1)}}},
      {"wrong", {{"Authorization", "Bearer " + std::string(64, 'd')}}},
      {"two spaces", {{"Authorization", "Bearer  " + kSecret.substr(1)}}},
  };
  for (const Case& c : cases) {
    for (std::string target : {"/health", "/v1/unconfirmed"}) {
      Answer a = Do("GET", target, "", c.headers);
      EXPECT_EQ(a.status, 401) << c.name << " " << target;
      EXPECT_EQ(a.body, R"({"error":"unauthorized"})") << c.name;
    }
  }
  Answer ok = Do("GET", "/health");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"ok":true,"roots":1})");
  EXPECT_EQ(ok.type, "application/json");

  // An empty secret refuses everything.
  http::Handler none = NewControlHandler("", host);
  http::Request r = http::Request::Make("GET", "/health");
  r.header.Set("Authorization", "Bearer ");
  http::ResponseRecorder w;
  none(w, r);
  EXPECT_EQ(w.status(), 401);
}

TEST_F(ControlTest, RoutesMatchPathAndMethodExactly) {
  struct Case {
    std::string method, target;
  } cases[] = {{"HEAD", "/health"},      {"POST", "/health"},   {"GET", "/v1/commit"},
               {"POST", "/v1/Commit"},   {"POST", "/v1/commit/"}, {"GET", "/v1/peer"},
               {"POST", "/v1/unconfirmed"}, {"GET", "/nothing"}};
  for (const Case& c : cases) {
    Answer a = Do(c.method, c.target);
    EXPECT_EQ(a.status, 404) << c.method << " " << c.target;
    EXPECT_EQ(a.body, R"({"error":"not found"})") << c.method << " " << c.target;
  }
  EXPECT_EQ(Do("HEAD", "/v1/op/0123456789abcdef").status, 200);
  EXPECT_EQ(Do("GET", "/v1/op/0123456789abcdef").body, R"({"state":"unknown"})");
}

TEST_F(ControlTest, TheEpochsMustFitTheAttachedService) {
  const std::string core = host->Epoch();
  ASSERT_TRUE(host->SetServicePeer("http://127.0.0.1:4545", std::string(64, 'a'), kPeerEpoch));
  auto with = [&](std::string epoch, std::string peer_epoch) {
    return Do("GET", "/health", "",
              {{"Authorization", "Bearer " + kSecret}, {"X-Trial-Epoch", epoch}, {"X-Trial-Peer-Epoch", peer_epoch}});
  };
  EXPECT_EQ(with(kPeerEpoch, core).status, 200);
  EXPECT_EQ(with("", "anything").status, 200);  // no epoch: no check
  for (const auto& [epoch, peer] : std::vector<std::pair<std::string, std::string>>{
           {"9999888877776666", core}, {kPeerEpoch, "0000000000000000"}, {kPeerEpoch, ""}}) {
    Answer a = with(epoch, peer);
    EXPECT_EQ(a.status, 409) << epoch << " " << peer;
    EXPECT_EQ(a.body, R"({"error":"epoch","epoch":")" + core + "\"}");
  }
  // Without a service link the answer names no epoch.
  servedhost::Options o;
  o.CompileTailwind = [](const std::string&) -> base::Result<std::string> { return std::string(); };
  std::shared_ptr<servedhost::Host> bare(std::move(*servedhost::Host::NewHost(std::move(o))));
  http::Handler h = NewControlHandler(kSecret, bare);
  http::Request r = http::Request::Make("GET", "/health");
  r.header.Set("Authorization", "Bearer " + kSecret);
  r.header.Set("X-Trial-Epoch", kPeerEpoch);
  http::ResponseRecorder w;
  h(w, r);
  EXPECT_EQ(w.status(), 409);
  EXPECT_EQ(w.body(), R"({"error":"epoch"})");
  // Nor does it offer the service-link routes.
  http::Request u = http::Request::Make("GET", "/v1/unconfirmed");
  u.header.Set("Authorization", "Bearer " + kSecret);
  http::ResponseRecorder wu;
  h(wu, u);
  EXPECT_EQ(wu.status(), 404);
  EXPECT_EQ(wu.body(), R"({"error":"no service is attached"})");
}

TEST_F(ControlTest, BodiesRootsAndOpIdsAreCheckedBeforeAnythingIsWritten) {
  Write("a.html", "<p>a</p>");
  const std::string ok_bytes = R"("bytes":{"encoding":"utf8","data":"<p>b</p>"})";
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string answer;  // exact, or a prefix ending in "…"
  } cases[] = {
      {"empty", "", 400, "{\"error\":\"invalid JSON body: …"},
      {"not json", "{", 400, "{\"error\":\"invalid JSON body: …"},
      {"wrong type", R"({"root":1})", 400, "{\"error\":\"invalid JSON body: …"},
      {"unknown root", R"({"root":"<x>","name":"a.html","kind":"browser-save"})", 400,
       R"({"error":"unknown root: \u003cx\u003e"})"},
      {"empty root", R"({"name":"a.html","kind":"browser-save"})", 400, R"({"error":"unknown root: "})"},
      {"15 digits", R"({"root":"r1","name":"a.html","kind":"browser-save","opId":"0123456789abcde",)" + ok_bytes + "}",
       400, R"({"error":"invalid opId"})"},
      {"65 digits", R"({"root":"r1","name":"a.html","kind":"browser-save","opId":")" + std::string(65, 'a') + "\"," +
                        ok_bytes + "}",
       400, R"({"error":"invalid opId"})"},
      {"capitals", R"({"root":"r1","name":"a.html","kind":"browser-save","opId":"0123456789ABCDEF",)" + ok_bytes + "}",
       400, R"({"error":"invalid opId"})"},
      {"encoding in capitals", R"({"root":"r1","name":"a.html","kind":"browser-save","bytes":{"encoding":"UTF8","data":"x"}})",
       400, R"({"error":"unknown byte encoding: UTF8"})"},
  };
  for (const Case& c : cases) {
    Answer a = Post("/v1/commit", c.body);
    EXPECT_EQ(a.status, c.status) << c.name;
    if (c.answer.ends_with("…")) {
      const std::string prefix = c.answer.substr(0, c.answer.size() - std::string("…").size());
      EXPECT_TRUE(a.body.starts_with(prefix)) << c.name << ": " << a.body;
    } else {
      EXPECT_EQ(a.body, c.answer) << c.name;
    }
  }
  EXPECT_EQ(Read("a.html"), "<p>a</p>");

  // One byte over 64 MiB.
  std::string big = R"({"root":"r1","x":")";
  big += std::string(kBodyLimit + 1 - big.size() - 2, 'x') + "\"}";
  ASSERT_EQ(big.size(), size_t(kBodyLimit) + 1);
  Answer over = Post("/v1/commit", std::move(big));
  EXPECT_EQ(over.status, 400);
  EXPECT_TRUE(over.body.starts_with("{\"error\":\"invalid JSON body: ")) << over.body.substr(0, 200);

  // A reused op id runs nothing.
  const std::string body = R"({"root":"r1","name":"a.html","kind":"browser-save","opId":"00112233445566778899",)";
  Answer first = Post("/v1/commit", body + R"("bytes":{"encoding":"utf8","data":"<p>b</p>"}})");
  EXPECT_EQ(first.status, 200) << first.body;
  const std::string after = Read("a.html");
  Answer again = Post("/v1/commit", body + R"("bytes":{"encoding":"utf8","data":"<p>c</p>"}})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body, R"({"error":"op-reused"})");
  EXPECT_EQ(Read("a.html"), after);
}

TEST_F(ControlTest, PeerReconciledAndUnconfirmed) {
  struct Case {
    std::string url;
    int status;
  } cases[] = {{"http://127.0.0.1:1@example.org", 400}, {"http://localhost:4545", 400},
               {"http://127.0.0.1:4545/x", 400}, {"http://127.0.0.1:4545", 200}};
  for (const Case& c : cases) {
    Answer a = Post("/v1/peer", R"({"url":")" + c.url + R"(","secret":")" + std::string(64, 'a') +
                                    R"(","epoch":")" + kPeerEpoch + "\"}");
    EXPECT_EQ(a.status, c.status) << c.url;
    if (c.status == 400)
      EXPECT_EQ(a.body,
                R"({"error":"the service needs a http://127.0.0.1: url, a 64-hex secret and a 16-hex epoch"})");
    else
      EXPECT_EQ(a.body, R"({"ok":true})");
  }
  EXPECT_EQ(host->Peer()->url, "http://127.0.0.1:4545");

  EXPECT_EQ(Do("GET", "/v1/unconfirmed").body, R"({"documents":[]})");
  // A page committed while detached waits for the service's confirmation.
  Write("a.html", "<p>a</p>");
  host->DetachService(true);
  Answer c = Post("/v1/commit",
                  R"({"root":"r1","name":"a.html","kind":"browser-save","bytes":{"encoding":"utf8","data":"<p>b</p>"}})");
  EXPECT_EQ(c.status, 200) << c.body;
  Answer list = Do("GET", "/v1/unconfirmed");
  EXPECT_EQ(list.body, R"({"documents":[{"root":"r1","name":"a.html"}]})");
  auto backlog = host->events().BacklogFor(host->Epoch() + ":0");
  ASSERT_FALSE(backlog.frames.empty());
  EXPECT_TRUE(backlog.frames.back().starts_with(R"({"type":"unconfirmed","root":"r1","rel":"a.html","cursor":)"))
      << backlog.frames.back();
  // Reconciling works while detached too, and names a served folder.
  EXPECT_EQ(Post("/v1/reconciled", R"({"root":"r9","name":"a.html"})").body, R"({"error":"unknown root: r9"})");
  EXPECT_EQ(Post("/v1/reconciled", R"({"root":"r1","name":"../x.html"})").status, 403);
  EXPECT_EQ(Post("/v1/reconciled", R"({"root":"r1","name":"a.html"})").body, R"({"ok":true})");
  EXPECT_EQ(Do("GET", "/v1/unconfirmed").body, R"({"documents":[]})");
}

TEST(ControlBytes, AnswerFormAndDecoding) {
  auto text = [](const json::Value& v) { return *json::Write(v, json::GoOptions()); };
  EXPECT_EQ(text(BytesValue("<a>")), R"({"encoding":"utf8","data":"\u003ca\u003e"})");
  EXPECT_EQ(text(BytesValue(std::string("a\0b", 3))), R"({"encoding":"base64","data":"YQBi"})");
  EXPECT_EQ(text(BytesValue("\xff")), R"({"encoding":"base64","data":"/w=="})");
  auto b = DecodeBytes({"base64", "YQBi"});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->first, std::string("a\0b", 3));
  EXPECT_FALSE(b->second);
  EXPECT_TRUE(DecodeBytes({"utf8", "x"})->second);
  EXPECT_TRUE(DecodeBytes({"base64", "!!"}).error().message().starts_with("bytes are not valid base64: "));
  EXPECT_EQ(DecodeBytes({"", "x"}).error().message(), "unknown byte encoding: ");
}

}  // namespace
}  // namespace fernwick::servedcontrol
