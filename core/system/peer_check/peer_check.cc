#include "core/system/peer_check/peer_check.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace fernwick::peeruid {
namespace {

constexpr std::string_view kNotTCP = "peeruid: connection address is not TCP";

std::string Text(const std::optional<Endpoint>& e) { return e ? e->ToString() : "unknown"; }

}  // namespace

PeerCheck::PeerCheck(Account self, Lookup lookup, RefusalLogger::LogFunc log, RefusalLogger::Clock clock)
    : self_(std::move(self)), lookup_(std::move(lookup)) {
  if (!lookup_) lookup_ = OwnedBy;
  if (log) refusals_ = std::make_unique<RefusalLogger>(std::move(log), std::move(clock));
}

bool PeerCheck::Admit(const std::optional<Endpoint>& local, const std::optional<Endpoint>& remote) {
  if (!local || !remote || !local->usable() || !remote->usable()) {
    if (refusals_) {
      base::Error err{std::string(kNotTCP)};
      refusals_->Log(Text(remote), Text(local), &err);
    }
    return false;
  }
  auto owned = lookup_(*local, *remote, self_);
  if (owned && *owned) return true;
  if (refusals_) refusals_->Log(remote->ToString(), local->ToString(), owned ? nullptr : &owned.error());
  return false;
}

bool PeerCheck::Admit(const sockaddr* local, socklen_t local_len, const sockaddr* remote, socklen_t remote_len) {
  return Admit(EndpointFromSockaddr(local, local_len), EndpointFromSockaddr(remote, remote_len));
}

bool PeerCheck::AdmitSocket(int fd) {
  sockaddr_storage local{}, remote{};
  socklen_t local_len = sizeof local, remote_len = sizeof remote;
  const bool ok = getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 &&
                  getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_len) == 0;
  if (!ok) return Admit(std::nullopt, std::nullopt);
  return Admit(reinterpret_cast<sockaddr*>(&local), local_len, reinterpret_cast<sockaddr*>(&remote), remote_len);
}

base::Result<int> PeerCheck::Accept(int listen_fd) {
  while (true) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return base::FailErrno("peeruid: accept", errno);
    }
    if (AdmitSocket(fd)) return fd;
    close(fd);
  }
}

}  // namespace fernwick::peeruid
