// Which process listens on a TCP port, and ending a process.
//
// The owner is looked up in the kernel's TCP tables (/proc/net/tcp and
// tcp6: listening sockets on the port) and the processes' descriptors
// (/proc/<pid>/fd: which process holds the socket). A listener on a loopback
// address ranks above one on every address; listeners on other addresses are
// not counted. Processes of other accounts are found only when their
// descriptors are readable (root).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::platform {

// One candidate owner of a listening port.
struct ListenerOwner {
  pid_t pid = 0;
  std::string name;  // command name, possibly empty
  int rank = 0;
};

struct PortOwnerInfo {
  pid_t pid = 0;
  std::string name;  // the command name, or "PID <pid>" when unknown
};

// The rank of a listening address: 2 for "127.0.0.1", "localhost", "::1";
// 1 for "*", "::", "0.0.0.0"; 0 for anything else. "[" and "]" are trimmed.
int RankListenHost(std::string_view host);
// The candidate of the highest rank above 0, the earliest among equals.
std::optional<ListenerOwner> PickListenerOwner(const std::vector<ListenerOwner>& candidates);

// The process listening on TCP port, or nothing when none is found.
std::optional<PortOwnerInfo> PortOwner(uint16_t port);
// The command name of process pid ("" when it does not run).
std::string CommandName(pid_t pid);
// Sends SIGTERM (SIGKILL when force) to pid; does not wait for it to end.
base::Status QuitProcess(pid_t pid, bool force);

}  // namespace fernwick::platform
