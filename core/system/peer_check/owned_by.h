// Whether the process at the far end of a loopback TCP connection runs under
// a given account.
//
// The kernel is asked for the one TCP socket whose endpoints mirror the
// connection (its local end is the connection's remote end and the other way
// round), through NETLINK_SOCK_DIAG's exact lookup; the answer carries the
// uid that owns that socket. When the netlink interface cannot be used the
// same socket is looked for in /proc/net/tcp and /proc/net/tcp6. Sockets that
// are listening, closed or in TIME_WAIT never count. An IPv4 connection also
// matches an IPv6 socket that carries it as IPv4-mapped addresses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/system/peer_check/endpoint.h"
#include "lib/base/error.h"

namespace fernwick::peeruid {

// The account whose peers are admitted.
struct Account {
  uint32_t uid = 0;  // effective user id
  std::string sid;   // unused on Linux; kept empty
};

// The account of this process (its effective user id).
Account SelfAccount();

// Whether the far end of the connection (local, remote, as seen by this
// side) is held by a process of account.uid. Errors: "peeruid: invalid
// connection address", "peeruid: mismatched address families", or the
// failure of both lookups.
base::Result<bool> OwnedBy(const Endpoint& local, const Endpoint& remote, const Account& account);

// The peer's socket: its owner uid and its inode (which names it among the
// descriptors of the process holding it).
struct PeerSocket {
  uid_t uid = 0;
  uint64_t inode = 0;
};
// The peer socket through netlink: nothing when no live one exists; an
// error when netlink cannot be used. Endpoints must be normalised and of one
// family.
base::Result<std::optional<PeerSocket>> PeerSocketNetlink(const Endpoint& local, const Endpoint& remote);
// The same through /proc/net/tcp{,6}.
base::Result<std::optional<PeerSocket>> PeerSocketProc(const Endpoint& local, const Endpoint& remote);
// The peer socket of the connection (local, remote as seen by this side),
// through netlink, else /proc/net/tcp. Errors as OwnedBy's.
base::Result<std::optional<PeerSocket>> FindPeerSocket(const Endpoint& local, const Endpoint& remote);

}  // namespace fernwick::peeruid
