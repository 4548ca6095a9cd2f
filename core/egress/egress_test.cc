#include "core/egress/egress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "lib/base/process.h"

namespace fernwick::egress {
namespace {

using namespace std::chrono_literals;

Address A(std::string_view text) {
  auto a = ParseAddress(text);
  EXPECT_TRUE(a.has_value()) << text;
  return a ? *a : Address{};
}

TEST(Public, Table) {
  for (const char* yes : {"5.6.7.8", "::ffff:5.6.7.8", "2a00::1", "8.8.8.8"}) EXPECT_TRUE(Public(A(yes))) << yes;
  for (const char* no : {"10.1.2.3", "172.20.0.1", "192.168.1.1", "100.64.0.1", "127.0.0.1", "169.254.1.1", "0.1.2.3",
                         "198.18.5.5", "203.0.113.9", "224.0.0.1", "255.255.255.255", "::ffff:192.168.1.1",
                         "2001:db8::1", "2001::1", "2002::1", "fd00::1", "fe80::1", "::1", "::", "ff02::1",
                         "2a00::1%eth0"}) {
    EXPECT_FALSE(Public(A(no))) << no;
  }
}

// A loopback listener; connections wait in its backlog.
class Listener {
 public:
  explicit Listener(const char* ip) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &sa.sin_addr);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class DialTest : public ::testing::Test {
 protected:
  ~DialTest() override {
    SetAddressCheckForTest({});
    SetInterfaceAddressesForTest({});
  }
};

TEST_F(DialTest, RefusesLocalAndPrivate) {
  for (const char* target : {"localhost:80", "10.1.2.3:80", "127.0.0.1:80", "[::1]:80"}) {
    auto c = DialPublic(base::Background(), "tcp", target);
    ASSERT_FALSE(c.has_value()) << target;
    EXPECT_NE(c.error().message().find("not a public internet address"), std::string::npos) << c.error().message();
  }
}

TEST_F(DialTest, JudgesTheAddressDialled) {
  Listener l("127.0.0.1");
  std::string target = "127.0.0.1:" + std::to_string(l.port());
  // Loopback judged public through the seam: the dial goes through.
  SetAddressCheckForTest([](const Address&) { return true; });
  SetInterfaceAddressesForTest([] { return std::set<Address>{}; });
  auto c = DialPublic(base::Background(), "tcp", target);
  ASSERT_TRUE(c.has_value()) << c.error().message();
  EXPECT_EQ((*c)->remote_addr(), target);
  // The same address held by this computer is refused.
  SetInterfaceAddressesForTest([] { return std::set<Address>{A("127.0.0.1")}; });
  auto own = DialPublic(base::Background(), "tcp", target);
  ASSERT_FALSE(own.has_value());
  EXPECT_NE(own.error().message().find("not a public internet address"), std::string::npos);
}

// Runs inside a network namespace of its own (see OwnPublicAddressInNamespace).
TEST_F(DialTest, NamespaceChild) {
  if (std::getenv("FW_EGRESS_IN_NETNS") == nullptr) GTEST_SKIP() << "runs only inside its own network namespace";
  ASSERT_EQ(std::system("ip link set lo up && ip addr add 5.6.7.8/32 dev lo"), 0);
  Listener l("5.6.7.8");
  std::string target = "5.6.7.8:" + std::to_string(l.port());
  // 5.6.7.8 is public but held by this computer (this namespace): refused.
  auto c = DialPublic(base::Background(), "tcp", target);
  ASSERT_FALSE(c.has_value());
  EXPECT_NE(c.error().message().find("not a public internet address"), std::string::npos) << c.error().message();
  // Judged as held elsewhere, the same public address connects.
  SetInterfaceAddressesForTest([] { return std::set<Address>{}; });
  auto other = DialPublic(base::Background(), "tcp", target);
  EXPECT_TRUE(other.has_value()) << other.error().message();
}

TEST_F(DialTest, OwnPublicAddressInNamespace) {
  if (std::getenv("FW_EGRESS_IN_NETNS") != nullptr) GTEST_SKIP();
  auto probe = base::Run({"unshare", "-n", "true"}, "", 60s);
  if (!probe || !probe->status.ok()) GTEST_SKIP() << "network namespaces are not available here";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  auto r = base::Run({"env", "FW_EGRESS_IN_NETNS=1", "unshare", "-n", self, "--gtest_filter=DialTest.NamespaceChild"},
                     "", 120s);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->status.ok()) << r->out << r->err;
  EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
}

}  // namespace
}  // namespace fernwick::egress
