// The peer-account check of accepted loopback connections.
//
// Every local account can reach a loopback port; a PeerCheck admits a
// connection only when the process at its far end runs under the core's own
// account. A refused connection is to be closed before a single byte is
// read; the refusal is logged through a RefusalLogger (rate-limited). The
// check is a plain function of the connection's two endpoints, so any
// server's accept path can call it: Admit/AdmitSocket for one connection, or
// Accept to run the whole accept-check-close loop on a listening socket.
//
// Thread safety: any number of threads may call a PeerCheck at once (the
// lookup function must allow that; OwnedBy does).
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/system/peer_check/endpoint.h"
#include "core/system/peer_check/owned_by.h"
#include "core/system/peer_check/refusal_logger.h"
#include "lib/base/error.h"

namespace fernwick::peeruid {

class PeerCheck {
 public:
  // Takes the connection's local end, its remote end and the account.
  using Lookup = std::function<base::Result<bool>(const Endpoint& local, const Endpoint& remote, const Account&)>;

  // Admits peers of self. lookup defaults to OwnedBy; without log refusals
  // leave no trace. clock is for tests.
  explicit PeerCheck(Account self, Lookup lookup = {}, RefusalLogger::LogFunc log = {},
                     RefusalLogger::Clock clock = {});

  // Whether a connection with these ends may be handed on; logs a refusal.
  // Ends that are not TCP addresses are refused.
  bool Admit(const sockaddr* local, socklen_t local_len, const sockaddr* remote, socklen_t remote_len);
  // The same with parsed ends (nothing: not a TCP address).
  bool Admit(const std::optional<Endpoint>& local, const std::optional<Endpoint>& remote);
  // The same for an accepted socket (its getsockname and getpeername).
  bool AdmitSocket(int fd);
  // Accepts from listen_fd until a connection is admitted and returns it
  // (close-on-exec); refused connections are closed unread. An accept error
  // is returned as it comes (EAGAIN included for a non-blocking listener).
  base::Result<int> Accept(int listen_fd);

 private:
  Account self_;
  Lookup lookup_;
  std::unique_ptr<RefusalLogger> refusals_;
};

}  // namespace fernwick::peeruid
