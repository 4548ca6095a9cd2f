// The fetch broker's judgement of names and addresses and its refusals
// that need no answering host. Fetches that reach a host (answers, sizes,
// redirects) run against a host of their own network in tests/headless.
#include "core/apps/headless/fetch_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include "core/apps/headless/fetch_guard.h"
#include "core/trust/egress/lookup.h"
#include "lib/base/encoding.h"
#include "lib/http/local_server_for_test.h"
#include "lib/json/writer.h"

namespace fernwick::svcrun {
namespace {

constexpr std::string_view kPrivate = "Background services cannot reach this computer or a private network.";

TEST(FetchGuardTest, HostNamesRefusedBeforeAnyLookup) {
  struct Case {
    std::string_view host;
    bool blocked;
  };
  const Case cases[] = {
      {"localhost", true},          {"LOCALHOST", true},         {"localhost.", true},
      {"api.localhost", true},      {"Api.LocalHost.", true},    {" localhost ", true},
      {"", true},                   {"127.0.0.1", true},         {"2130706433", true},
      {"0x7f000001", true},         {"017700000001", true},      {"0", true},
      {"167772161", true},          {"::ffff:10.0.0.1", true},   {"::a00:1", true},
      {"::1", true},                {"fe80::1%eth0", true},      {"[::1]", false},
      {"4294967296", false},        {"0x1ffffffff", false},      {"089", false},
      {"0x", false},                {"localhost.example", false}, {"notlocalhost", false},
      {"example.com", false},       {"8.8.8.8", false},          {"134744072", false},
      {"2001:4860:4860::8888", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBlockedHostName(c.host), c.blocked) << "\"" << c.host << "\"";
}

TEST(FetchGuardTest, AddressClassesNetworksAndThisComputer) {
  struct Case {
    std::string_view ip;
    bool blocked;
  };
  const Case cases[] = {
      {"127.0.0.1", true},     {"127.255.1.2", true},   {"10.1.2.3", true},       {"172.16.0.1", true},
      {"172.31.255.255", true}, {"172.32.0.1", false},   {"192.168.1.1", true},    {"169.254.169.254", true},
      {"224.0.0.251", true},   {"239.1.1.1", true},     {"0.0.0.0", true},        {"0.1.2.3", true},
      {"100.64.0.1", true},    {"100.127.255.255", true}, {"100.128.0.1", false}, {"198.18.0.1", true},
      {"198.19.255.255", true}, {"198.20.0.1", false},   {"::1", true},            {"::", true},
      {"fc00::1", true},       {"fd12::1", true},       {"fe80::1", true},        {"fec0::1", true},
      {"ff02::1", true},       {"ff0e::1", true},       {"64:ff9b::808:808", true}, {"::ffff:127.0.0.1", true},
      {"::ffff:192.168.0.1", true}, {"::7f00:1", true}, {"::808:808", false},     {"8.8.8.8", false},
      {"203.0.113.10", false}, {"2001:db8::1", false},  {"2606:4700::1111", false}, {"not an address", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBlockedIPText(c.ip), c.blocked) << c.ip;

  // This computer's own addresses are refused whatever their class.
  egress::SetInterfaceAddressesForTest([] {
    return std::set<egress::Address>{*egress::ParseAddress("8.8.4.4"), *egress::ParseAddress("2001:db8::7")};
  });
  EXPECT_TRUE(IsBlockedIPText("8.8.4.4"));
  EXPECT_TRUE(IsBlockedIPText("::ffff:8.8.4.4"));
  EXPECT_TRUE(IsBlockedIPText("2001:db8::7"));
  EXPECT_TRUE(IsBlockedHostName("8.8.4.4"));
  EXPECT_TRUE(IsBlockedHostName("134743044"));  // 8.8.4.4 as one number
  EXPECT_FALSE(IsBlockedIPText("8.8.8.8"));
  egress::SetInterfaceAddressesForTest({});
}

std::string Args(std::string_view url, std::string_view more = {}) {
  return "{\"url\":" + json::Quoted(url) + std::string(more) + "}";
}

TEST(FetchBrokerTest, RefusalsBeforeAnyConnection) {
  http::LocalServer srv([](http::ResponseWriter& w, http::Request&) { w.WriteHeader(200); });
  const std::string local = srv.URL("/");
  const std::string over = base::Base64Encode(std::string(kMaxFetchRequestBody + 1, 'b'));
  struct Case {
    std::string args;
    std::string_view code, message;
  };
  const Case cases[] = {
      {"[1]", "ERR_ACCESS_DENIED", "The fetch arguments cannot be read."},
      {"{\"url\":5}", "ERR_ACCESS_DENIED", "The fetch arguments cannot be read."},
      {"{\"url\":\"http://a.example/\",\"headers\":{\"x\":1}}", "ERR_ACCESS_DENIED",
       "The fetch arguments cannot be read."},
      {"", "ERR_ACCESS_DENIED", "Background services can only fetch http and https URLs."},
      {Args("ftp://203.0.113.10/"), "ERR_ACCESS_DENIED", "Background services can only fetch http and https URLs."},
      {Args("file:///etc/passwd"), "ERR_ACCESS_DENIED", "Background services can only fetch http and https URLs."},
      {Args("http:///nohost"), "ERR_ACCESS_DENIED", "Background services can only fetch http and https URLs."},
      {Args("/relative"), "ERR_ACCESS_DENIED", "Background services can only fetch http and https URLs."},
      {Args(local), "ERR_ACCESS_DENIED", kPrivate},
      {Args("HTTP://LocalHost./"), "ERR_ACCESS_DENIED", kPrivate},
      {Args("http://[::ffff:127.0.0.1]:1/"), "ERR_ACCESS_DENIED", kPrivate},
      {Args("http://0x7f000001/"), "ERR_ACCESS_DENIED", kPrivate},
      {Args("http://a.example/", R"(,"bodyBase64":"not base64!")"), "ERR_ACCESS_DENIED",
       "The fetch body is not readable."},
      {Args("http://a.example/", R"(,"bodyBase64":"YQ")"), "ERR_ACCESS_DENIED", "The fetch body is not readable."},
      {Args("http://a.example/", ",\"bodyBase64\":\"" + over + "\""), "too_large",
       "The fetch body is larger than a call may carry."},
      {Args("http://a.example/", R"(,"method":"GE T")"), "ERR_ACCESS_DENIED", "The fetch request cannot be made."},
      {Args("http://a.example/", R"(,"headers":{"X-A":"one\r\nHost: evil"})"), "ERR_ACCESS_DENIED",
       "The fetch request cannot be made."},
      {Args("http://a.example/", R"(,"headers":{"X-A":"one\ntwo"})"), "ERR_ACCESS_DENIED",
       "The fetch request cannot be made."},
      {Args("http://a.example/", R"(,"headers":{"X-A":"nul\u0000"})"), "ERR_ACCESS_DENIED",
       "The fetch request cannot be made."},
      {Args("http://a.example/", R"(,"headers":{"Bad Name":"v"})"), "ERR_ACCESS_DENIED",
       "The fetch request cannot be made."},
  };
  for (const Case& c : cases) {
    PowerReply r = BrokerFetch(base::Background(), c.args);
    EXPECT_FALSE(r.ok) << c.args.substr(0, 100);
    EXPECT_EQ(r.code, c.code) << c.args.substr(0, 100);
    EXPECT_EQ(r.message, c.message) << c.args.substr(0, 100);
  }
  EXPECT_EQ(srv.connections.load(), 0);
}

// A resolver of the test's own for every name.
struct FakeNames {
  explicit FakeNames(std::vector<std::string> ips) {
    egress::SetResolverForTest([ips](const std::string&, const std::string& port,
                                     int) -> base::Result<std::vector<egress::Resolved>> {
      std::vector<egress::Resolved> out;
      for (const std::string& ip : ips) {
        egress::Resolved r;
        if (ip.find(':') == std::string::npos) {
          auto* in = reinterpret_cast<sockaddr_in*>(&r.addr);
          in->sin_family = AF_INET;
          in->sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
          inet_pton(AF_INET, ip.c_str(), &in->sin_addr);
          r.family = AF_INET;
          r.len = sizeof(sockaddr_in);
        } else {
          auto* in6 = reinterpret_cast<sockaddr_in6*>(&r.addr);
          in6->sin6_family = AF_INET6;
          in6->sin6_port = htons(static_cast<uint16_t>(std::stoi(port)));
          inet_pton(AF_INET6, ip.c_str(), &in6->sin6_addr);
          r.family = AF_INET6;
          r.len = sizeof(sockaddr_in6);
        }
        out.push_back(r);
      }
      return out;
    });
  }
  ~FakeNames() { egress::SetResolverForTest({}); }
};

TEST(FetchBrokerTest, NamesThatResolveToThisComputerOrPrivateNetworksAreRefused) {
  http::LocalServer srv([](http::ResponseWriter& w, http::Request&) { w.WriteHeader(200); });
  const std::string url = fmt::format("http://public.example:{}/", srv.port);
  for (const auto& ips : {std::vector<std::string>{"127.0.0.1"}, std::vector<std::string>{"10.0.0.1", "::1"},
                          std::vector<std::string>{"::ffff:127.0.0.1", "169.254.169.254"}}) {
    FakeNames names(ips);
    PowerReply r = BrokerFetch(base::Background(), Args(url));
    EXPECT_EQ(r.code, "ERR_ACCESS_DENIED") << ips[0];
    EXPECT_EQ(r.message, kPrivate) << ips[0];
  }
  {
    FakeNames none({});
    PowerReply r = BrokerFetch(base::Background(), Args(url));
    EXPECT_EQ(r.code, "service_failed");
    EXPECT_EQ(r.message, "The fetch failed: svcrun: the host has no address a service may reach");
  }
  EXPECT_EQ(srv.connections.load(), 0);

  // A name that does not resolve fails with the lookup's words.
  PowerReply r = BrokerFetch(base::Background(), Args("http://no-such-name.invalid/"));
  EXPECT_EQ(r.code, "service_failed");
  EXPECT_TRUE(r.message.starts_with("The fetch failed: egress: lookup no-such-name.invalid: ")) << r.message;
}

}  // namespace
}  // namespace fernwick::svcrun
