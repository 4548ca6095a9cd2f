// Which process holds a socket, named by the socket's inode, as the
// processes' descriptor tables (/proc/<pid>/fd) show it.
//
// A walk of one process's table notes every socket it holds, so that the
// connections a process opens in a burst cost one walk between them; the
// processes found most recently are walked first, the rest of /proc (newest
// first) only when none of them holds the socket. One lookup reads at most
// kWalkLimit descriptors (linear in them); what is noted is bounded by
// kNotedLimit and starts over past it. Processes of other accounts are found
// only where their tables are readable.
//
// Thread safety: any thread may call Find; lookups take turns.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace fernwick::peeruid {

// A process holding a socket.
struct Holder {
  pid_t pid = 0;
  std::string name;  // its command name ("" when it could not be read)
  bool operator==(const Holder&) const = default;
};

class SocketHolders {
 public:
  static constexpr size_t kRecentLimit = 16;
  static constexpr size_t kNotedLimit = 1 << 16;
  static constexpr size_t kWalkLimit = 1 << 16;

  // proc: the folder of the process tables ("/proc" when empty; tests give
  // a folder of their own).
  explicit SocketHolders(std::string proc = {});

  // The process holding the socket of inode; nothing when no readable
  // table holds it (or the walk reached kWalkLimit first).
  std::optional<Holder> Find(uint64_t inode);

 private:
  // Walks pid's table, noting its sockets, until budget runs out; true when
  // it holds inode. REQUIRES: mu_ held.
  bool WalkLocked(pid_t pid, uint64_t inode, size_t& budget);
  // Puts pid first among the recent ones. REQUIRES: mu_ held.
  Holder RememberLocked(pid_t pid);

  std::string proc_;
  std::mutex mu_;
  std::unordered_map<uint64_t, pid_t> noted_;
  std::vector<Holder> recent_;  // most recent first
};

}  // namespace fernwick::peeruid
