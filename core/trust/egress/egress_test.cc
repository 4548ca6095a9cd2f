#include "core/trust/egress/egress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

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

// The loopback names are refused by name: even with every address judged
// public, and whatever the resolver (or its absence) would answer.
TEST_F(DialTest, RefusesLocalhostNamesWithoutALookup) {
  Listener l("127.0.0.1");
  const std::string port = std::to_string(l.port());
  SetAddressCheckForTest([](const Address&) { return true; });
  SetInterfaceAddressesForTest([] { return std::set<Address>{}; });
  ASSERT_TRUE(DialPublic(base::Background(), "tcp", "127.0.0.1:" + port).has_value());
  for (const std::string host : {"localhost", "LocalHost", "localhost.", "a.localhost", "b.a.LOCALHOST.", "[localhost]"}) {
    for (const char* network : {"tcp", "tcp4", "tcp6"}) {
      auto c = DialPublic(base::Background(), network, host + ":" + port);
      ASSERT_FALSE(c.has_value()) << host << " " << network;
      EXPECT_TRUE(c.error().message().ends_with(": not a public internet address")) << c.error().message();
    }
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

// Runs a shell command in the calling thread's network namespace.
base::Status Sh(const std::string& command) {
  auto r = base::Run({"sh", "-c", command}, "", 60s);
  if (!r) return base::Fail(r.error());
  if (!r->status.ok()) return base::Failf("{}: {}{}", command, r->out, r->err);
  return base::Ok();
}

// Two network namespaces of their own, each held by one thread of this
// test, joined by a veth pair: 5.6.7.1 on this side, 5.6.7.8 with a
// listener on the other. No seam: the real address checks and the real
// interface list of each namespace decide.
TEST_F(DialTest, PublicAddressInAnotherNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root";
  auto probe = base::Run({"unshare", "-n", "ip", "link", "add", "va", "type", "veth", "peer", "name", "vb"}, "", 60s);
  if (!probe || !probe->status.ok()) {
    GTEST_SKIP() << "no veth pair in a new network namespace here: " << (probe ? probe->out + probe->err : "");
  }
  std::promise<pid_t> far_tid;      // the far thread's id, once it stands in its namespace
  std::promise<void> linked;        // the veth's far end was moved there
  std::promise<int> far_port;       // the far listener's port (0: failed)
  std::promise<void> near_done;     // the near side has dialled
  std::string far_error;
  std::string own_dial;             // the far side dialling its own address
  std::thread far([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      far_error = "unshare: " + std::string(strerror(errno));
      far_tid.set_value(0);
      return;
    }
    far_tid.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
    linked.get_future().wait();
    if (auto st = Sh("ip link set lo up && ip addr add 5.6.7.8/24 dev vb && ip link set vb up"); !st) {
      far_error = st.error().message();
      far_port.set_value(0);
      return;
    }
    Listener l("5.6.7.8");
    far_port.set_value(l.port());
    near_done.get_future().wait();
    // 5.6.7.8 is public, but held by this namespace: refused without a try.
    SetInterfaceAddressesForTest({});  // the address cache is per process, not per namespace
    auto own = DialPublic(base::Background(), "tcp", "5.6.7.8:" + std::to_string(l.port()));
    own_dial = own ? "connected" : own.error().message();
  });
  pid_t tid = far_tid.get_future().get();
  std::string near_error, near_dial;
  int port = 0;
  std::vector<std::string> local_dials;
  std::thread near([&] {
    if (tid == 0) return;
    if (unshare(CLONE_NEWNET) != 0) {
      near_error = "unshare: " + std::string(strerror(errno));
      linked.set_value();
      return;
    }
    auto st = Sh("ip link set lo up && ip link add va type veth peer name vb && ip link set vb netns " +
                 std::to_string(tid) + " && ip addr add 5.6.7.1/24 dev va && ip link set va up");
    linked.set_value();
    port = far_port.get_future().get();
    if (!st || port == 0) {
      near_error = st ? "" : st.error().message();
      near_done.set_value();
      return;
    }
    SetInterfaceAddressesForTest({});
    auto c = DialPublic(base::Background(), "tcp", "5.6.7.8:" + std::to_string(port));
    near_dial = c ? (*c)->remote_addr() : c.error().message();
    for (const char* target : {"localhost:80", "10.1.2.3:80"}) {
      auto refused = DialPublic(base::Background(), "tcp", target);
      local_dials.push_back(refused ? std::string(target) + " connected" : refused.error().message());
    }
    near_done.set_value();
  });
  near.join();
  far.join();
  ASSERT_EQ(far_error, "");
  ASSERT_EQ(near_error, "");
  // The other namespace's public address connects; this side's own names do not.
  EXPECT_EQ(near_dial, "5.6.7.8:" + std::to_string(port));
  ASSERT_EQ(local_dials.size(), 2u);
  for (const std::string& m : local_dials) EXPECT_TRUE(m.ends_with(": not a public internet address")) << m;
  // The same address dialled from the namespace that holds it is refused.
  EXPECT_TRUE(own_dial.ends_with("5.6.7.8:" + std::to_string(port) + ": not a public internet address")) << own_dial;
}

}  // namespace
}  // namespace fernwick::egress
