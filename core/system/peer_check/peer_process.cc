#include "core/system/peer_check/peer_process.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include "core/system/peer_check/owned_by.h"

namespace fernwick::peeruid {

std::optional<Holder> PeerProcess(const Endpoint& local, const Endpoint& remote, SocketHolders& holders) {
  auto socket = FindPeerSocket(local, remote);
  if (!socket || !socket->has_value()) return std::nullopt;
  return holders.Find((*socket)->inode);
}

std::string ShareKey(std::string_view local, std::string_view remote, SocketHolders& holders) {
  auto l = ParseEndpoint(local);
  auto r = ParseEndpoint(remote);
  if (l && r) {
    if (auto p = PeerProcess(*l, *r, holders)) return fmt::format("process {} ({})", p->pid, p->name);
  }
  if (!r) return std::string(remote);
  char host[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(r->family, r->addr.data(), host, sizeof host) == nullptr) return std::string(remote);
  return host;
}

}  // namespace fernwick::peeruid
