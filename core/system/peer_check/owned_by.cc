#include "core/system/peer_check/owned_by.h"

#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

#include "core/system/platform/proc_net_tcp.h"

namespace fernwick::peeruid {
namespace {

// States of a peer socket that cannot stand for a live connection's owner:
// a listener, a closed socket, TIME_WAIT and request sockets (no owner uid).
// A socket whose owner already closed it keeps its state for a moment but
// has inode 0 and reports uid 0: it has no owner either, which matters when
// the core itself runs as root.
bool CountsAsPeer(int state) {
  return state != platform::kTcpListen && state != platform::kTcpClose && state != platform::kTcpTimeWait &&
         state != platform::kTcpNewSynRecv && state != 3 /* SYN_RECV */;
}

size_t AddrLen(int family) { return family == AF_INET ? 4 : 16; }

// The netlink socket of this thread, opened on first use (-1 when it cannot be).
int DiagSocket() {
  thread_local struct Holder {
    int fd = -1;
    bool tried = false;
    ~Holder() {
      if (fd >= 0) close(fd);
    }
  } holder;
  if (!holder.tried) {
    holder.tried = true;
    holder.fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (holder.fd >= 0) {
      timeval tv{1, 0};  // the kernel answers at once; never hang on it
      setsockopt(holder.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
  }
  return holder.fd;
}

}  // namespace

Account SelfAccount() { return Account{static_cast<uint32_t>(geteuid()), ""}; }

base::Result<std::optional<PeerSocket>> PeerSocketNetlink(const Endpoint& local, const Endpoint& remote) {
  int fd = DiagSocket();
  if (fd < 0) return base::FailErrno("peeruid: netlink socket", errno);
  static std::atomic<uint32_t> next_seq{1};
  const uint32_t seq = next_seq.fetch_add(1);

  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } msg{};
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST;
  msg.nlh.nlmsg_seq = seq;
  msg.req.sdiag_family = static_cast<uint8_t>(local.family);
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  // The peer's socket sees the connection from the other side.
  msg.req.id.idiag_sport = htons(remote.port);
  msg.req.id.idiag_dport = htons(local.port);
  memcpy(msg.req.id.idiag_src, remote.addr.data(), AddrLen(remote.family));
  memcpy(msg.req.id.idiag_dst, local.addr.data(), AddrLen(local.family));
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return base::FailErrno("peeruid: netlink send", errno);

  alignas(nlmsghdr) char buf[8192];
  while (true) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::FailErrno("peeruid: netlink receive", errno);
    int len = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_seq != seq) continue;  // a late answer to an earlier question
      if (h->nlmsg_type == NLMSG_ERROR) {
        int err = -reinterpret_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
        if (err == 0) continue;  // an acknowledgement
        if (err == ENOENT) return std::optional<PeerSocket>();
        return base::FailErrno("peeruid: netlink lookup", err);
      }
      if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
        const auto* d = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (!CountsAsPeer(d->idiag_state) || d->idiag_inode == 0) return std::optional<PeerSocket>();
        return std::optional<PeerSocket>(PeerSocket{d->idiag_uid, d->idiag_inode});
      }
    }
  }
}

base::Result<std::optional<PeerSocket>> PeerSocketProc(const Endpoint& local, const Endpoint& remote) {
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // Whether an entry's address is a (as it would appear in the entry's family).
  auto same = [&](const platform::TcpSocketEntry& e, const std::array<uint8_t, 16>& entry_addr, const Endpoint& a) {
    if (e.family == a.family) return memcmp(entry_addr.data(), a.addr.data(), AddrLen(a.family)) == 0;
    // An IPv6 socket that carries an IPv4 connection.
    return e.family == AF_INET6 && a.family == AF_INET && memcmp(entry_addr.data(), kMapped, 12) == 0 &&
           memcmp(entry_addr.data() + 12, a.addr.data(), 4) == 0;
  };
  bool read_any = false;
  base::Error last;
  for (int family : {AF_INET, AF_INET6}) {
    if (family == AF_INET && local.family == AF_INET6) continue;
    auto entries = platform::ReadProcNetTcp(family);
    if (!entries) {
      last = entries.error();
      continue;
    }
    read_any = true;
    for (const auto& e : *entries) {
      if (e.local_port == remote.port && e.remote_port == local.port && same(e, e.local, remote) &&
          same(e, e.remote, local) && CountsAsPeer(e.state)) {
        if (e.inode == 0) return std::optional<PeerSocket>();
        return std::optional<PeerSocket>(PeerSocket{static_cast<uid_t>(e.uid), e.inode});
      }
    }
  }
  if (!read_any) return base::FailWrap("peeruid: socket table", last);
  return std::optional<PeerSocket>();
}

base::Result<std::optional<PeerSocket>> FindPeerSocket(const Endpoint& local, const Endpoint& remote) {
  if (!local.usable() || !remote.usable()) return base::Fail("peeruid: invalid connection address");
  Endpoint l = Normalize(local), r = Normalize(remote);
  if (l.family != r.family) return base::Fail("peeruid: mismatched address families");
  auto found = PeerSocketNetlink(l, r);
  if (!found) found = PeerSocketProc(l, r);
  return found;
}

base::Result<bool> OwnedBy(const Endpoint& local, const Endpoint& remote, const Account& account) {
  auto found = TRY(FindPeerSocket(local, remote));
  return found.has_value() && found->uid == account.uid;
}

}  // namespace fernwick::peeruid
