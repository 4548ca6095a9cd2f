#include "core/served/service_link/link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "lib/http/json_answer.h"
#include "lib/http/local_server_for_test.h"
#include "lib/json/reader.h"

namespace fernwick::servicelink {
namespace {

const std::string kSecret(64, 'a');

TEST(UnconfirmedSet, MarksOnceListsByRootThenNameInByteOrder) {
  std::vector<std::pair<std::string, std::string>> frames;
  ServiceLink link("0123456789abcdef", [&](const std::string& root, const std::string& rel) {
    frames.emplace_back(root, rel);
  });
  link.MarkUnconfirmed("/f/z.html", "r2", "z.html");
  link.MarkUnconfirmed("/g/z.html", "r1", "z.html");
  link.MarkUnconfirmed("/g/s.html", "r1", "s.html");
  link.MarkUnconfirmed("/g/Z.html", "r1", "Z.html");
  link.MarkUnconfirmed("/g/s.html", "r1", "s.html");
  EXPECT_EQ(frames.size(), 4u);
  std::vector<UnconfirmedEntry> want = {{"r1", "Z.html"}, {"r1", "s.html"}, {"r1", "z.html"}, {"r2", "z.html"}};
  EXPECT_EQ(link.unconfirmed().List(), want);
  EXPECT_TRUE(link.unconfirmed().Has("/g/s.html"));
  link.unconfirmed().Lift("/g/s.html");
  link.unconfirmed().Lift("/never");
  EXPECT_FALSE(link.unconfirmed().Has("/g/s.html"));
  EXPECT_EQ(link.unconfirmed().Size(), 3u);
}

TEST(ServiceLink, WithoutPeerFailsAtOnceAndDetachingHidesIt) {
  ServiceLink link("0123456789abcdef", nullptr);
  auto st = link.Consult("/v1/admit", json::Value::MakeObject(), nullptr);
  ASSERT_FALSE(st);
  EXPECT_TRUE(IsServiceUnavailable(st.error()));
  EXPECT_EQ(st.error().message(), "service-unavailable");
  EXPECT_EQ(link.Active(), &link);
  link.SetDetached(true);
  EXPECT_EQ(link.Active(), nullptr);
  link.SetPeer({"http://127.0.0.1:1", kSecret, "fedcba9876543210"});
  EXPECT_EQ(link.CurrentPeer().epoch, "fedcba9876543210");  // detaching keeps the peer
}

// A service whose answer the test sets, recording what arrived.
struct FakeService {
  std::mutex mu;
  int status = 200;
  std::string body = "{}";
  std::string last_auth, last_epoch, last_peer_epoch, last_body, last_path;
  int calls = 0;
  http::LocalServer server{[this](http::ResponseWriter& w, http::Request& r) {
    std::string in = *http::ReadAll(r.body());
    std::lock_guard lk(mu);
    ++calls;
    last_auth = r.header.Get("Authorization");
    last_epoch = r.header.Get("X-Trial-Epoch");
    last_peer_epoch = r.header.Get("X-Trial-Peer-Epoch");
    last_path = r.path();
    last_body = in;
    w.WriteHeader(status);
    (void)w.Write(body);
  }};
  std::string url() const { return server.URL(""); }
};

TEST(ServiceLink, CallsCarryTheSecretAndEpochsAndMapEveryAnswer) {
  FakeService svc;
  ServiceLink link("0123456789abcdef", nullptr);
  link.SetPeer({svc.url(), kSecret, "fedcba9876543210"});
  json::Value body = json::Value::MakeObject();
  body.object().Set("z", "<a&b>");
  body.object().Set("a", 1);

  json::Value answer;
  svc.body = R"({"ok":true})";
  ASSERT_TRUE(link.Consult("/v1/admit", body, &answer));
  EXPECT_TRUE(answer["ok"].bool_value());
  EXPECT_EQ(svc.last_path, "/v1/admit");
  EXPECT_EQ(svc.last_auth, "Bearer " + kSecret);
  EXPECT_EQ(svc.last_epoch, "0123456789abcdef");
  EXPECT_EQ(svc.last_peer_epoch, "fedcba9876543210");
  // Keys go in the order they were set (a consultation's head comes first),
  // text without HTML escapes.
  EXPECT_EQ(svc.last_body, R"({"z":"<a&b>","a":1})");

  struct Case {
    int status;
    std::string body;
    bool want_answer;
    std::string error;  // empty: success
  } cases[] = {
      {200, "not json", true, "service-unavailable"},
      {200, "not json", false, ""},
      {409, R"({"error":"epoch","epoch":"1111222233334444"})", true, "service epoch changed: 1111222233334444"},
      {409, R"({"error":"busy"})", true, R"(service /v1/admit answered 409: {"error":"busy"})"},
      {500, "  down \n", false, "service /v1/admit answered 500: down"},
  };
  for (const Case& c : cases) {
    svc.status = c.status;
    svc.body = c.body;
    json::Value got;
    auto st = link.Consult("/v1/admit", body, c.want_answer ? &got : nullptr);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.body;
    } else {
      ASSERT_FALSE(st) << c.body;
      EXPECT_EQ(st.error().message(), c.error);
    }
  }
  svc.status = 409;
  svc.body = R"({"error":"epoch","epoch":"1111222233334444"})";
  auto st = link.Consult("/v1/admit", body, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(ServiceEpochOf(st.error()), "1111222233334444");

  link.SetPeer({"http://127.0.0.1:1", kSecret, "fedcba9876543210"});
  auto refused = link.Consult("/v1/admit", body, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(IsServiceUnavailable(refused.error()));
}

// Successive calls through one buffer: each sends its own request whole and
// reads its own answer, longer or shorter than what the buffer held.
TEST(ServiceLink, OneBufferCarriesSuccessiveRequestsAndAnswers) {
  FakeService svc;
  ServiceLink link("0123456789abcdef", nullptr);
  link.SetPeer({svc.url(), kSecret, "fedcba9876543210"});
  struct Case {
    const char* what;
    size_t request;  // the length of the request's text member
    size_t answer;   // of the answer's
    int status;
  } cases[] = {
      {"a long request, a short answer", 3 << 20, 10, 200},
      {"a short request, a long answer", 10, 2 << 20, 200},
      {"both long", 1 << 20, 4 << 20, 200},
      {"a refusal after long ones", 5, 5, 500},
      {"short again", 5, 7, 200},
  };
  std::string wire;
  for (const Case& c : cases) {
    json::Value body = json::Value::MakeObject();
    body.object().Set("text", std::string(c.request, 'q'));
    {
      std::lock_guard lk(svc.mu);
      svc.status = c.status;
      svc.body = R"({"text":")" + std::string(c.answer, 'a') + R"("})";
    }
    json::Value answer;
    auto st = link.Consult("/v1/admit", body, &answer, &wire);
    std::lock_guard lk(svc.mu);
    EXPECT_EQ(svc.last_body, R"({"text":")" + std::string(c.request, 'q') + R"("})") << c.what;
    if (c.status != 200) {
      ASSERT_FALSE(st) << c.what;
      EXPECT_EQ(st.error().message(), "service /v1/admit answered 500: " + svc.body) << c.what;
      continue;
    }
    ASSERT_TRUE(st) << c.what << ": " << st.error().message();
    EXPECT_TRUE(answer["text"].string() == std::string(c.answer, 'a')) << c.what;
  }
}

TEST(ServiceLink, SettleFailedAbortsAreRetriedWhileTheSamePeerStays) {
  FakeService svc;
  svc.status = 500;
  ServiceLink link("0123456789abcdef", nullptr);
  link.SetPeer({svc.url(), kSecret, "fedcba9876543210"});
  link.AbortStructureSettle("c1", 2, {});
  // Waits for the second try (one second after the first).
  for (int i = 0; i < 400; ++i) {
    {
      std::lock_guard lk(svc.mu);
      if (svc.calls >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lk(svc.mu);
    ASSERT_GE(svc.calls, 2);
    auto b = json::Read(svc.last_body);
    ASSERT_TRUE(b);
    EXPECT_EQ(svc.last_body, R"({"completed":2,"consultId":"c1","copiedSteps":[],"reason":"settle-failed","structure":true})");
    svc.status = 200;
  }
  link.Close();
  // Any other reason is tried once.
  FakeService once;
  once.status = 500;
  ServiceLink other("0123456789abcdef", nullptr);
  other.SetPeer({once.url(), kSecret, "fedcba9876543210"});
  json::Object abort;
  abort.Set("consultId", "c2");
  abort.Set("reason", "refused");
  other.AbortWith(std::move(abort), "refused");
  other.Close();
  std::lock_guard lk(once.mu);
  EXPECT_EQ(once.calls, 1);
}

}  // namespace
}  // namespace fernwick::servicelink
