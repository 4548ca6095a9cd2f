// The kernel's table of TCP sockets as /proc/net/tcp and /proc/net/tcp6
// print it: one line per socket with its endpoints (addresses as hex words in
// host byte order, ports as hex), state, owner uid and inode.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::platform {

// Kernel TCP states that callers test for.
inline constexpr int kTcpEstablished = 1;
inline constexpr int kTcpTimeWait = 6;
inline constexpr int kTcpClose = 7;
inline constexpr int kTcpListen = 10;
inline constexpr int kTcpNewSynRecv = 12;

struct TcpSocketEntry {
  int family = 0;                       // AF_INET or AF_INET6
  std::array<uint8_t, 16> local{};      // address bytes in network order (IPv4: first 4)
  std::array<uint8_t, 16> remote{};
  uint16_t local_port = 0;
  uint16_t remote_port = 0;
  int state = 0;
  uid_t uid = 0;
  uint64_t inode = 0;
};

// The entries of one table's text (family AF_INET for tcp, AF_INET6 for
// tcp6); lines that do not parse are skipped.
std::vector<TcpSocketEntry> ParseProcNetTcp(std::string_view text, int family);
// Reads and parses /proc/net/tcp (AF_INET) or /proc/net/tcp6 (AF_INET6).
base::Result<std::vector<TcpSocketEntry>> ReadProcNetTcp(int family);
// The text form of an entry's address ("127.0.0.1", "::1").
std::string AddressText(int family, const std::array<uint8_t, 16>& addr);

}  // namespace fernwick::platform
