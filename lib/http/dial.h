// TCP connections to a numeric address ("127.0.0.1", "::1"), and the
// socket address of such an address that listeners bind.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string_view>

#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/conn.h"

namespace http {

// The socket address of ip and port in *ss (its length in *len); fails
// with base::kInvalid when ip is not a numeric IPv4 or IPv6 address.
base::Status IPSockaddr(std::string_view ip, int port, sockaddr_storage* ss, socklen_t* len);

// Connects to ip and port. Fails with ctx's error once ctx ends, with
// base::kTimeout at deadline (Conn::TimePoint{}: none), and otherwise with
// the connect's errno (ECONNREFUSED ...). The connection comes back
// non-blocking and close-on-exec, with Nagle's delay off.
base::Result<std::unique_ptr<Conn>> DialTCP(std::string_view ip, int port, const base::Context& ctx,
                                            Conn::TimePoint deadline);

}  // namespace http
