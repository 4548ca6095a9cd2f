// The process at the far end of a loopback TCP connection, and the name a
// connection's share of the server is kept under: every local program
// connects from 127.0.0.1, so a share per address would be one share for
// all of them; a share per process lets one program's flood cost only that
// program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/system/peer_check/endpoint.h"
#include "core/system/peer_check/socket_holders.h"

namespace fernwick::peeruid {

// The process holding the peer socket of the connection (local, remote as
// this side sees them); nothing when the socket or its holder is not found.
std::optional<Holder> PeerProcess(const Endpoint& local, const Endpoint& remote, SocketHolders& holders);
// "process 4242 (curl)" for the process at the far end of the connection
// between the texts local and remote ("127.0.0.1:1212"); the remote host
// ("127.0.0.1", "::1") when that process is not found.
std::string ShareKey(std::string_view local, std::string_view remote, SocketHolders& holders);

}  // namespace fernwick::peeruid
