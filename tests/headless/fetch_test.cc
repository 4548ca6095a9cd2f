// Services' fetches end to end: svcdrive runs an op of a page's service
// whose op returns what net.fetch gave, inside a network of the test's own
// with an answering host (testhost.sh), so every refusal meets the real
// addresses it guards against and every answer comes from a real host.
#include <gtest/gtest.h>

#include "core/apps/headless/net_host_testing.h"
#include "core/apps/headless/sandbox_testing.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::svcrun {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPrivate = "Background services cannot reach this computer or a private network.";

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testing::SandboxRefusal(); !why.empty()) GTEST_SKIP() << why;
    if (testing::NodePath().empty()) GTEST_SKIP() << "node is not installed";
    if (std::string why = testing::NetHostRefusal(); !why.empty()) GTEST_SKIP() << why;
  }

  // One svcdrive answer line per (op, args), all in one run of the test host.
  std::vector<std::string> Drive(const std::vector<std::pair<std::string, std::string>>& calls) {
    std::string batch;
    for (const auto& [op, args] : calls) batch += op + "\t" + args + "\n";
    const std::string batch_file = dir_.Sub("batch");
    const std::string hosts = dir_.Sub("hosts");
    EXPECT_TRUE(base::WriteFile(batch_file, batch, 0644));
    EXPECT_TRUE(base::WriteFile(hosts,
                                "127.0.0.1 localhost\n"
                                "127.0.0.1 sneaky.example\n"
                                "203.0.113.10 host.example\n"
                                "10.0.0.1 mixed.example\n"
                                "203.0.113.10 mixed.example\n",
                                0644));
    std::vector<std::string> argv = testing::NetHostArgv(TESTHOST_SH, FETCH_HOST, hosts);
    for (const char* a : {"sh", "-c",
                          "while IFS='\t' read -r op args; do \"$0\" \"$1\" \"$op\" \"$args\" || true; done < \"$2\"",
                          SVCDRIVE})
      argv.push_back(a);
    argv.push_back(std::string(HEADLESS_TESTDATA) + "/fetch_service.html");
    argv.push_back(batch_file);
    auto run = base::Run(argv, "", 240s);
    EXPECT_TRUE(run);
    if (!run) return {};
    EXPECT_TRUE(run->status.ok()) << run->err;
    std::vector<std::string> lines = base::Split(base::TrimSpace(run->out), "\n");
    EXPECT_EQ(lines.size(), calls.size()) << run->out << run->err;
    lines.resize(calls.size());
    return lines;
  }

  static std::string Fetch(std::string_view url) { return "{\"url\":" + json::Quoted(url) + "}"; }
  static std::string Refused(std::string_view code, std::string_view message) {
    return R"({"ok":true,"value":{"error":{"code":)" + json::Quoted(code) + ",\"message\":" + json::Quoted(message) +
           "}}}";
  }

  base::ScopedTempDir dir_{"fw-fetch-"};
};

TEST_F(FetchTest, ThisComputerAndPrivateNetworksAreRefusedWhateverTheSpelling) {
  const std::vector<std::string> urls = {
      "http://localhost./",        "http://2130706433/",      "http://0x7f000001/",
      "http://017700000001/",      "http://[::ffff:10.0.0.1]/", "http://[::a00:1]/",
      "http://203.0.113.1/",       "http://127.1/",           "http://sneaky.example/",
      "http://Sneaky.Example/",   "http://[::1]:80/",        "http://169.254.169.254/latest/meta-data/",
      "http://0177.0.0.1/",       "http://[::ffff:7f00:1]/", "http://user@127.0.0.1:8080/",
  };
  std::vector<std::pair<std::string, std::string>> calls;
  for (const std::string& u : urls) calls.emplace_back("fetch", Fetch(u));
  calls.emplace_back("fetch", Fetch("ftp://203.0.113.10/"));
  auto lines = Drive(calls);
  for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(lines[i], Refused("ERR_ACCESS_DENIED", kPrivate)) << urls[i];
  EXPECT_EQ(lines.back(),
            Refused("ERR_ACCESS_DENIED", "Background services can only fetch http and https URLs."));
}

TEST_F(FetchTest, AnswersOfTheHost) {
  auto lines = Drive({
      {"fetch", Fetch("http://203.0.113.10/status/404")},
      {"fetch", Fetch("http://203.0.113.10/redirect")},
      {"size", Fetch("http://203.0.113.10/bytes/16777216")},
      {"size", Fetch("http://203.0.113.10/bytes/16777217")},
      {"fetch", R"({"url":"http://host.example/echo","method":"PUT","headers":{"x-probe":"p1","host":"elsewhere"},"bodyBytes":4194304})"},
      {"fetch", R"({"url":"http://host.example/echo","method":"POST","bodyBytes":4194305})"},
      {"fetch", Fetch("http://mixed.example/echo")},
  });
  // A 404 is an answer like any other; the value's keys in their order.
  const std::string& nf = lines[0];
  EXPECT_TRUE(nf.starts_with(R"({"ok":true,"value":{"bodyBase64":"bWlzc2luZw==","headers":{)")) << nf;
  EXPECT_TRUE(nf.ends_with(R"(},"status":404,"statusText":"Not Found","url":"http://203.0.113.10/status/404"}})"))
      << nf;
  auto v = json::Read(nf);
  ASSERT_TRUE(v) << nf;
  const json::Value& headers = (*v)["value"]["headers"];
  EXPECT_EQ(headers["X-Multi"].StringOr(""), "one, two") << nf;
  EXPECT_EQ(headers["X-Lower-Case"].StringOr(""), "<kept>") << nf;
  EXPECT_EQ(headers["Content-Length"].StringOr(""), "7") << nf;

  EXPECT_EQ(lines[1], Refused("ERR_ACCESS_DENIED", "Redirects are blocked in headless service fetch."));
  EXPECT_EQ(lines[2], R"({"ok":true,"value":{"status":200,"bytes":16777216}})");
  EXPECT_EQ(lines[3], Refused("too_large", "The fetch answered a body larger than Fernwick accepts."));
  // The request as the host saw it: method, body, the service's header;
  // the Host field is the URL's, never the service's.
  auto echo = json::Read(lines[4]);
  ASSERT_TRUE(echo) << lines[4];
  auto seen = json::Read(base::Base64Decode((*echo)["value"]["bodyBase64"].StringOr("")).value_or(""));
  ASSERT_TRUE(seen) << lines[4].substr(0, 300);
  EXPECT_EQ(json::Write(*seen).value(), R"({"method":"PUT","host":"host.example","probe":"p1","bodyBytes":4194304})");
  EXPECT_EQ(lines[5], Refused("too_large", "The fetch body is larger than a call may carry."));
  // A name with a private and a public address reaches the public one.
  auto mixed = json::Read(lines[6]);
  ASSERT_TRUE(mixed) << lines[6];
  EXPECT_EQ((*mixed)["value"]["status"].IntOr(0), 200) << lines[6];
}

}  // namespace
}  // namespace fernwick::svcrun
