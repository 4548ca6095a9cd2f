#include "core/program/script_fixes/fetch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/program/script_fixes/script_host_testing.h"
#include "core/trust/egress/egress.h"
#include "lib/base/file_util.h"
#include "lib/http/client.h"

namespace fernwick::scriptfix {
namespace {

// The host on 127.0.0.1, which the fetch check admits only while the test
// says every address is public.
class ScriptFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = testing::ScriptHost::Start(dir.path(), "127.0.0.1");
    ASSERT_TRUE(h) << h.error().message();
    host = std::move(*h);
    ::setenv("SSL_CERT_FILE", host->ca_file().c_str(), 1);
    Admit(true);
  }
  void TearDown() override {
    Admit(false);
    ::unsetenv("SSL_CERT_FILE");
  }
  static void Admit(bool all) {
    if (all) {
      egress::SetAddressCheckForTest([](const egress::Address&) { return true; });
      egress::SetInterfaceAddressesForTest([] { return std::set<egress::Address>{}; });
    } else {
      egress::SetAddressCheckForTest({});
      egress::SetInterfaceAddressesForTest({});
    }
  }
  void Route(const std::string& path, const std::string& answer) { ASSERT_TRUE(host->Route(path, answer)); }

  base::ScopedTempDir dir;
  std::unique_ptr<testing::ScriptHost> host;
};

TEST_F(ScriptFetch, BytesOriginAndCrossOriginReads) {
  Route("/star.js", R"({"body":"star();","headers":{"Access-Control-Allow-Origin":"*"}})");
  Route("/mine.js", R"({"body":"mine();","headers":{"Access-Control-Allow-Origin":"http://app.localhost:1212"}})");
  Route("/case.js", R"({"body":"case();","headers":{"Access-Control-Allow-Origin":"http://APP.localhost:1212"}})");
  Route("/none.js", R"({"body":"none();"})");
  struct Case {
    std::string path;
    std::string origin;
    bool cross_origin;
  };
  std::vector<Case> cases = {
      {"/star.js", "", true},
      {"/mine.js", "http://app.localhost:1212", true},
      {"/mine.js", "", false},
      {"/case.js", "http://app.localhost:1212", false},
      {"/none.js", "http://app.localhost:1212", false},
  };
  // The same answer reached through a redirect to another host name.
  const std::string other_host = "https://localhost:" + host->Origin().substr(host->Origin().rfind(':') + 1);
  Route("/to-other", R"({"status":302,"headers":{"Location":")" + other_host + R"(/mine.js"}})");
  Route("/to-same", R"({"status":307,"headers":{"Location":"/mine.js"}})");
  cases.push_back({"/to-other", "http://app.localhost:1212", false});
  cases.push_back({"/to-same", "http://app.localhost:1212", true});
  for (const Case& c : cases) {
    auto got = FetchScript(base::Background(), host->URL(c.path), c.origin);
    ASSERT_TRUE(got) << c.path << ": " << got.error().message();
    EXPECT_EQ(got->cross_origin, c.cross_origin) << c.path << " from " << c.origin;
  }
  // A fix always names its origin, an empty one too; a copy only a real one.
  ASSERT_TRUE(FetchPinnedScript(base::Background(), host->URL("/none.js"), "", nullptr));
  ASSERT_TRUE(FetchPinnedScript(base::Background(), host->URL("/none.js"), "http://a.localhost:1", nullptr));
  const std::string log = host->Log();
  EXPECT_NE(log.find(R"({"path":"/star.js","origin":"",)"), std::string::npos) << log;
  EXPECT_NE(log.find(R"({"path":"/none.js","origin":null,)"), std::string::npos) << log;
  EXPECT_NE(log.find(R"({"path":"/none.js","origin":"http://a.localhost:1",)"), std::string::npos) << log;
}

TEST_F(ScriptFetch, RedirectsStatusesAndSize) {
  // /r1 -> /r2 -> /r3 -> /r4 -> /end.js: four redirects; /r0 one more.
  Route("/end.js", R"({"body":"end();"})");
  for (int i = 0; i <= 4; i++) {
    const std::string next = i == 4 ? "/end.js" : "/r" + std::to_string(i + 1);
    Route("/r" + std::to_string(i), R"({"status":302,"headers":{"Location":")" + next + R"("}})");
  }
  Route("/to-http", R"({"status":301,"headers":{"Location":"http://example.test/x.js"}})");
  Route("/fits.js", R"({"size":5242880})");
  Route("/big.js", R"({"size":5242881})");
  Route("/err.js", R"({"status":500,"body":"no"})");
  EXPECT_EQ(FetchPinnedScript(base::Background(), host->URL("/r1"), "", nullptr).value_or("?"), "end();");
  auto five = FetchPinnedScript(base::Background(), host->URL("/r0"), "", nullptr);
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().message(), kRedirectRefused);
  auto to_http = FetchScript(base::Background(), host->URL("/to-http"), "");
  ASSERT_FALSE(to_http);
  EXPECT_EQ(to_http.error().message(), kRedirectRefused);
  // The allow test refuses the next address.
  auto refused = FetchPinnedScript(base::Background(), host->URL("/r3"), "",
                                   [](const http::URL& u) { return u.path != "/r4"; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kRedirectRefused);
  EXPECT_EQ(FetchPinnedScript(base::Background(), host->URL("/fits.js"), "", nullptr).value_or("").size(),
            kMaxScriptBytes);
  auto big = FetchPinnedScript(base::Background(), host->URL("/big.js"), "", nullptr);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), kTooLarge);
  auto err = FetchScript(base::Background(), host->URL("/err.js"), "");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "scriptfix: status 500");
}

TEST_F(ScriptFetch, LoopbackIsRefusedByTheRealCheck) {
  Route("/end.js", R"({"body":"end();"})");
  Admit(false);
  auto got = FetchPinnedScript(base::Background(), host->URL("/end.js"), "", nullptr);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(http::kRefusedAddress)) << got.error().message();
  EXPECT_EQ(host->Requests("/end.js"), 0u);
}

TEST(PinnedScriptFetch, ReachesPublicAddressesOnly) {
  for (const char* address : {"https://127.0.0.1:1/x.js", "https://[::1]:1/x.js", "https://10.0.0.1:1/x.js"}) {
    auto got = FetchPinnedScript(base::Background(), address, "http://notes.fernwick.localhost:7000", nullptr);
    ASSERT_FALSE(got.has_value()) << address;
    EXPECT_TRUE(got.error().Is(http::kRefusedAddress)) << address << ": " << got.error().message();
  }
}

}  // namespace
}  // namespace fernwick::scriptfix
