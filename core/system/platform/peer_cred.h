// Who is at the other end of a Unix-domain socket (SO_PEERCRED).
#pragma once

#include <sys/types.h>

#include <optional>

namespace fernwick::platform {

// The user id of the process at the other end of a Unix-domain stream
// socket, or nothing when fd is no such socket or the kernel cannot tell.
std::optional<uid_t> PeerUID(int fd);
// True exactly when fd is a Unix-domain stream connection whose peer runs
// under this process's real user id; false whenever that cannot be told.
bool PeerUIDIsSelf(int fd);

}  // namespace fernwick::platform
