#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/system/peer_check/endpoint.h"
#include "core/system/peer_check/owned_by.h"
#include "core/system/peer_check/peer_check.h"
#include "core/system/peer_check/refusal_logger.h"

namespace fernwick::peeruid {
namespace {

using namespace std::chrono_literals;

// A loopback listener and one connection to it, with both ends' sockets.
struct Loopback {
  int listener = -1, client = -1, server = -1;
  Endpoint server_local, server_remote;  // as the accepting side sees them
  ~Loopback() {
    for (int fd : {listener, client, server}) {
      if (fd >= 0) close(fd);
    }
  }
};

// listen_family/listen_addr: the listener; client_family/connect_addr: the
// client socket and the address it dials.
std::unique_ptr<Loopback> Connect(int listen_family, const char* listen_addr, int client_family,
                                  const char* connect_addr) {
  auto lb = std::make_unique<Loopback>();
  sockaddr_storage ss{};
  socklen_t len;
  lb->listener = socket(listen_family, SOCK_STREAM, 0);
  if (listen_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, listen_addr, &a->sin_addr);
    len = sizeof *a;
  } else {
    int off = 0;
    setsockopt(lb->listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    inet_pton(AF_INET6, listen_addr, &a->sin6_addr);
    len = sizeof *a;
  }
  if (bind(lb->listener, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(lb->listener, 16) != 0) return nullptr;
  getsockname(lb->listener, reinterpret_cast<sockaddr*>(&ss), &len);
  uint16_t port = ntohs(listen_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                                 : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  sockaddr_storage to{};
  socklen_t to_len;
  if (client_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&to);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, connect_addr, &a->sin_addr);
    to_len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&to);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    inet_pton(AF_INET6, connect_addr, &a->sin6_addr);
    to_len = sizeof *a;
  }
  lb->client = socket(client_family, SOCK_STREAM, 0);
  if (connect(lb->client, reinterpret_cast<sockaddr*>(&to), to_len) != 0) return nullptr;
  lb->server = accept(lb->listener, nullptr, nullptr);
  sockaddr_storage l{}, r{};
  socklen_t ll = sizeof l, rl = sizeof r;
  getsockname(lb->server, reinterpret_cast<sockaddr*>(&l), &ll);
  getpeername(lb->server, reinterpret_cast<sockaddr*>(&r), &rl);
  lb->server_local = *EndpointFromSockaddr(reinterpret_cast<sockaddr*>(&l), ll);
  lb->server_remote = *EndpointFromSockaddr(reinterpret_cast<sockaddr*>(&r), rl);
  return lb;
}

TEST(EndpointTest, ParsesAndNormalises) {
  struct Case {
    const char* in;
    const char* want;  // ToString, or nullptr when it does not parse
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"[::1]:1212", "[::1]:1212"},
      {"[::ffff:127.0.0.1]:80", "127.0.0.1:80"},  // IPv4-mapped becomes IPv4
      {"[fe80::1%eth0]:80", "[fe80::1]:80"},      // zone dropped
      {"127.0.0.1", nullptr},
      {"[::1]", nullptr},
      {"::1:80", nullptr},
      {"localhost:80", nullptr},
      {"127.0.0.1:65536", nullptr},
      {"127.0.0.1:", nullptr},
  };
  for (const auto& c : cases) {
    auto e = ParseEndpoint(c.in);
    if (c.want == nullptr) {
      EXPECT_FALSE(e.has_value()) << c.in;
    } else {
      ASSERT_TRUE(e.has_value()) << c.in;
      EXPECT_EQ(e->ToString(), c.want);
    }
  }
  EXPECT_FALSE(ParseEndpoint("127.0.0.1:0")->usable());
  EXPECT_FALSE(Endpoint{}.usable());
}

TEST(OwnedByTest, RefusesUnusableOrMixedEndpoints) {
  auto v4 = *ParseEndpoint("127.0.0.1:5000");
  auto v6 = *ParseEndpoint("[::1]:5001");
  struct Case {
    Endpoint local, remote;
    const char* error;
  } cases[] = {
      {v4, Endpoint{}, "peeruid: invalid connection address"},
      {*ParseEndpoint("127.0.0.1:0"), v4, "peeruid: invalid connection address"},
      {v4, v6, "peeruid: mismatched address families"},
  };
  for (const auto& c : cases) {
    auto r = OwnedBy(c.local, c.remote, SelfAccount());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
  }
}

// Both ways of finding the peer socket must agree on real connections.
TEST(OwnedByTest, FindsTheOwnerOfRealLoopbackConnections) {
  struct Case {
    const char* name;
    int listen_family;
    const char* listen_addr;
    int client_family;
    const char* connect_addr;
  } cases[] = {
      {"IPv4", AF_INET, "127.0.0.1", AF_INET, "127.0.0.1"},
      {"IPv6", AF_INET6, "::1", AF_INET6, "::1"},
      {"IPv4 client on a dual-stack listener (mapped ends)", AF_INET6, "::", AF_INET, "127.0.0.1"},
      {"IPv6 client socket carrying IPv4", AF_INET, "127.0.0.1", AF_INET6, "::ffff:127.0.0.1"},
  };
  const uid_t me = geteuid();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lb = Connect(c.listen_family, c.listen_addr, c.client_family, c.connect_addr);
    if (!lb && c.listen_family == AF_INET6) {
      ADD_FAILURE() << "no IPv6 loopback";
      continue;
    }
    ASSERT_TRUE(lb);
    for (auto lookup : {PeerSocketNetlink, PeerSocketProc}) {
      auto uid = lookup(lb->server_local, lb->server_remote);
      ASSERT_TRUE(uid.has_value()) << uid.error().message();
      ASSERT_TRUE(uid->has_value());
      EXPECT_EQ((*uid)->uid, me);
      struct stat client{};
      ASSERT_EQ(fstat(lb->client, &client), 0);
      EXPECT_EQ((*uid)->inode, client.st_ino);  // the client's own socket
      // The accepting socket's own entry must not be taken for the peer's:
      // asking the other way round finds the client side's mirror, the server socket.
      auto mirror = lookup(lb->server_remote, lb->server_local);
      ASSERT_TRUE(mirror.has_value());
      EXPECT_TRUE(mirror->has_value());
    }
    EXPECT_EQ(OwnedBy(lb->server_local, lb->server_remote, SelfAccount()).value_or(false), true);
    EXPECT_EQ(OwnedBy(lb->server_local, lb->server_remote, Account{me + 1, ""}).value_or(true), false);
  }
}

TEST(OwnedByTest, ListenersAndUnknownConnectionsNeverMatch) {
  auto lb = Connect(AF_INET, "127.0.0.1", AF_INET, "127.0.0.1");
  ASSERT_TRUE(lb);
  // A "connection" whose peer end would be the listening socket itself.
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(lb->listener, reinterpret_cast<sockaddr*>(&a), &len);
  Endpoint listener = *EndpointFromSockaddr(reinterpret_cast<sockaddr*>(&a), len);
  Endpoint somewhere = *ParseEndpoint("127.0.0.1:9");
  // Ports swapped in byte order, and a port nobody uses.
  Endpoint swapped = lb->server_remote;
  swapped.port = static_cast<uint16_t>((swapped.port << 8) | (swapped.port >> 8));
  struct Case {
    const char* name;
    Endpoint local, remote;
  } cases[] = {
      {"listening peer", somewhere, listener},
      {"byte-swapped remote port", lb->server_local, swapped},
      {"nobody there", lb->server_local, *ParseEndpoint("127.0.0.1:1")},
  };
  for (const auto& c : cases) {
    if (c.remote == lb->server_remote) continue;  // a port that reads the same both ways
    for (auto lookup : {PeerSocketNetlink, PeerSocketProc}) {
      auto uid = lookup(c.local, c.remote);
      ASSERT_TRUE(uid.has_value()) << c.name;
      EXPECT_FALSE(uid->has_value()) << c.name;
    }
    EXPECT_EQ(OwnedBy(c.local, c.remote, SelfAccount()).value_or(true), false) << c.name;
  }
}

// A client that closed before the check leaves an orphaned socket (inode 0,
// reported as uid 0): it has no owner, not even when the core runs as root.
TEST(OwnedByTest, AClosedClientHasNoOwner) {
  auto lb = Connect(AF_INET, "127.0.0.1", AF_INET, "127.0.0.1");
  ASSERT_TRUE(lb);
  close(lb->client);
  lb->client = -1;
  char c;
  pollfd p{lb->server, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  ASSERT_EQ(read(lb->server, &c, 1), 0);  // the FIN arrived: the client end is orphaned
  for (auto lookup : {PeerSocketNetlink, PeerSocketProc}) {
    auto uid = lookup(lb->server_local, lb->server_remote);
    ASSERT_TRUE(uid.has_value()) << uid.error().message();
    EXPECT_FALSE(uid->has_value()) << "uid " << (*uid)->uid;
  }
  EXPECT_EQ(OwnedBy(lb->server_local, lb->server_remote, Account{0, ""}).value_or(true), false);
  EXPECT_EQ(OwnedBy(lb->server_local, lb->server_remote, SelfAccount()).value_or(true), false);
}

struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  RefusalLogger::Clock fn() {
    return [this] { return now; };
  }
};

TEST(RefusalLoggerTest, BurstOfFiveThenOneLinePerTenSeconds) {
  FakeClock clock;
  std::vector<std::string> lines;
  RefusalLogger log([&](std::string_view l) { lines.emplace_back(l); }, clock.fn());
  base::Error err("peeruid: netlink lookup: boom");
  for (int i = 0; i < 6; ++i) {
    log.Log("127.0.0.1:5000", "127.0.0.1:1212", nullptr);
    clock.now += 100ms;
  }
  const auto fifth = clock.now - 200ms;  // refusals at +0 ... +500 ms; the fifth line at +400 ms
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Refused loopback connection from 127.0.0.1:5000 to 127.0.0.1:1212: peer is not this account");
  clock.now = fifth + 9500ms;
  log.Log("[::1]:5000", "[::1]:1212", &err);
  EXPECT_EQ(lines.size(), 5u);
  clock.now = fifth + 10s;  // exactly 10 s after the fifth line
  log.Log("[::1]:5000", "[::1]:1212", nullptr);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5],
            "Refused loopback connection from [::1]:5000 to [::1]:1212: peer is not this account (+2 suppressed)");
  clock.now += 10s;
  log.Log("127.0.0.1:5000", "127.0.0.1:1212", &err);  // nothing suppressed since the last line
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[6], "Refused loopback connection from 127.0.0.1:5000 to 127.0.0.1:1212 (peeruid: netlink lookup: boom)");
  log.Log("127.0.0.1:5000", "127.0.0.1:1212", &err);
  clock.now += 10s;
  log.Log("127.0.0.1:5000", "127.0.0.1:1212", &err);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[7],
            "Refused loopback connection from 127.0.0.1:5000 to 127.0.0.1:1212 (peeruid: netlink lookup: boom; +1 "
            "suppressed)");
}

TEST(PeerCheckTest, AdmitsOnlyOwnedPeersAndLogsTheRest) {
  auto local = ParseEndpoint("127.0.0.1:1212");
  auto remote = ParseEndpoint("127.0.0.1:40000");
  std::vector<std::string> lines;
  auto log = [&](std::string_view l) { lines.emplace_back(l); };
  struct Case {
    const char* name;
    base::Result<bool> answer;
    std::optional<Endpoint> local, remote;
    bool admit;
    const char* line;  // nullptr: no line
  } cases[] = {
      {"owned", true, local, remote, true, nullptr},
      {"another account", false, local, remote, false,
       "Refused loopback connection from 127.0.0.1:40000 to 127.0.0.1:1212: peer is not this account"},
      {"lookup failed", base::Fail("peeruid: mismatched address families"), local, remote, false,
       "Refused loopback connection from 127.0.0.1:40000 to 127.0.0.1:1212 (peeruid: mismatched address "
       "families)"},
      {"not a TCP address", true, std::nullopt, remote, false,
       "Refused loopback connection from 127.0.0.1:40000 to unknown (peeruid: connection address is not TCP)"},
  };
  for (const auto& c : cases) {
    lines.clear();
    int calls = 0;
    PeerCheck check(
        Account{42, ""},
        [&](const Endpoint& l, const Endpoint& r, const Account& a) -> base::Result<bool> {
          ++calls;
          EXPECT_EQ(l, *local);
          EXPECT_EQ(r, *remote);
          EXPECT_EQ(a.uid, 42u);
          return c.answer;
        },
        log);
    EXPECT_EQ(check.Admit(c.local, c.remote), c.admit) << c.name;
    EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.name;
    EXPECT_EQ(calls, c.local ? 1 : 0) << c.name;
  }
  PeerCheck silent(Account{42, ""}, [](const Endpoint&, const Endpoint&, const Account&) { return base::Result<bool>(false); });
  EXPECT_FALSE(silent.Admit(local, remote));
}

TEST(PeerCheckTest, AcceptClosesRefusedConnectionsUnread) {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(l, 16), 0);
  socklen_t len = sizeof a;
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);

  std::vector<int> clients;
  for (int i = 0; i < 3; ++i) {
    int c = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    clients.push_back(c);
  }
  int seen = 0;
  std::vector<std::string> lines;
  PeerCheck check(
      SelfAccount(),
      [&](const Endpoint&, const Endpoint&, const Account&) -> base::Result<bool> { return ++seen == 3; },
      [&](std::string_view line) { lines.emplace_back(line); });
  auto fd = check.Accept(l);
  ASSERT_TRUE(fd.has_value());
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(lines.size(), 2u);
  ASSERT_EQ(write(*fd, "hi", 2), 2);
  char buf[8];
  EXPECT_EQ(read(clients[0], buf, sizeof buf), 0);  // closed, nothing written
  EXPECT_EQ(read(clients[1], buf, sizeof buf), 0);
  EXPECT_EQ(read(clients[2], buf, sizeof buf), 2);
  close(*fd);
  for (int c : clients) close(c);
  close(l);
}

TEST(PeerCheckTest, RealLookupAdmitsThisProcess) {
  auto lb = Connect(AF_INET, "127.0.0.1", AF_INET, "127.0.0.1");
  ASSERT_TRUE(lb);
  std::vector<std::string> lines;
  PeerCheck check(SelfAccount(), {}, [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_TRUE(check.AdmitSocket(lb->server));
  PeerCheck other(Account{geteuid() + 1, ""}, {}, [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_FALSE(other.AdmitSocket(lb->server));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Refused loopback connection from " + lb->server_remote.ToString() + " to " +
                          lb->server_local.ToString() + ": peer is not this account");
}

}  // namespace
}  // namespace fernwick::peeruid
