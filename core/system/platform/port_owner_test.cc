#include "core/system/platform/port_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/system/platform/peer_cred.h"
#include "core/system/platform/proc_net_tcp.h"

namespace fernwick::platform {
namespace {

TEST(RankListenHostTest, LoopbackAboveEveryAddress) {
  struct Case {
    const char* host;
    int rank;
  } cases[] = {
      {"127.0.0.1", 2}, {"localhost", 2}, {"::1", 2},     {"[::1]", 2},   {"*", 1},
      {"::", 1},        {"[::]", 1},      {"0.0.0.0", 1}, {"192.168.1.5", 0}, {"127.0.0.2", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RankListenHost(c.host), c.rank) << c.host;
}

TEST(PickListenerOwnerTest, HighestRankThenEarliest) {
  using V = std::vector<ListenerOwner>;
  struct Case {
    const char* name;
    V in;
    pid_t want;  // 0: none
  } cases[] = {
      {"loopback beats every address", V{{10, "any", 1}, {20, "loop", 2}}, 20},
      {"first of two loopback listeners", V{{10, "a", 2}, {20, "b", 2}}, 10},
      {"only an outside address", V{{10, "lan", 0}}, 0},
      {"nothing listens", V{}, 0},
  };
  for (const auto& c : cases) {
    auto got = PickListenerOwner(c.in);
    EXPECT_EQ(got ? got->pid : 0, c.want) << c.name;
  }
}

TEST(ProcNetTcpTest, ParsesEndpointsStateUidAndInode) {
  const char* v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:04BC 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 100 0 0 10 0\n"
      "   1: 0100007F:D431 0100007F:04BC 01 00000000:00000000 00:00000000 00000000 65534        0 4343 1 0\n"
      "garbage line\n";
  auto e = ParseProcNetTcp(v4, AF_INET);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(AddressText(AF_INET, e[0].local), "127.0.0.1");
  EXPECT_EQ(e[0].local_port, 1212);
  EXPECT_EQ(e[0].state, kTcpListen);
  EXPECT_EQ(e[0].uid, 1000u);
  EXPECT_EQ(e[0].inode, 4242u);
  EXPECT_EQ(e[1].local_port, 0xD431);
  EXPECT_EQ(e[1].remote_port, 1212);
  EXPECT_EQ(e[1].state, kTcpEstablished);
  EXPECT_EQ(e[1].uid, 65534u);

  const char* v6 =
      "   0: 00000000000000000000000001000000:04BC 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000     0        0 77 1\n"
      "   1: 0000000000000000FFFF00000100007F:04BC 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000     0        0 78 1\n";
  auto e6 = ParseProcNetTcp(v6, AF_INET6);
  ASSERT_EQ(e6.size(), 2u);
  EXPECT_EQ(AddressText(AF_INET6, e6[0].local), "::1");
  EXPECT_EQ(AddressText(AF_INET6, e6[1].local), "::ffff:127.0.0.1");
}

TEST(PortOwnerTest, NamesTheListeningProcess) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t port = ntohs(a.sin_port);
  EXPECT_FALSE(PortOwner(port).has_value());  // bound, not listening

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_NAME, "fw-listener");
    close(ready[0]);
    if (listen(s, 4) != 0) _exit(1);
    (void)!write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  close(s);  // the child alone holds the socket now
  close(ready[1]);
  char b;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  close(ready[0]);

  auto owner = PortOwner(port);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->pid, child);
  EXPECT_EQ(owner->name, "fw-listener");

  EXPECT_TRUE(QuitProcess(child, false).has_value());
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_FALSE(PortOwner(port).has_value());
  auto gone = QuitProcess(child, true);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().sys_errno(), ESRCH);
}

TEST(PeerCredTest, OnlyUnixStreamPeersOfThisUserCount) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(PeerUIDIsSelf(pair[0]));
  close(pair[0]);
  close(pair[1]);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
  EXPECT_FALSE(PeerUIDIsSelf(pair[0]));
  close(pair[0]);
  close(pair[1]);

  // A TCP connection over loopback is never a same-user peer here.
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(l, 1);
  socklen_t len = sizeof a;
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  int c = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int srv = accept(l, nullptr, nullptr);
  EXPECT_FALSE(PeerUIDIsSelf(srv));
  EXPECT_FALSE(PeerUIDIsSelf(-1));
  close(srv);
  close(c);
  close(l);
}

}  // namespace
}  // namespace fernwick::platform
