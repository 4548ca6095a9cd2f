#include "core/system/platform/peer_cred.h"

#include <sys/socket.h>
#include <unistd.h>

namespace fernwick::platform {

std::optional<uid_t> PeerUID(int fd) {
  int domain = 0, type = 0;
  socklen_t len = sizeof domain;
  if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX) return std::nullopt;
  len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return std::nullopt;
  ucred cred{};
  len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  return cred.uid;
}

bool PeerUIDIsSelf(int fd) {
  auto uid = PeerUID(fd);
  return uid && *uid == getuid();
}

}  // namespace fernwick::platform
