// Outgoing connections to the public internet on a page's behalf. The check
// is made on each address actually connected to, after name resolution, so
// a name that resolves to a loopback, private or local address, or to one of
// this computer's own addresses, is refused.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/conn.h"

namespace fernwick::egress {

// An IP address in 16-byte form (IPv4 as ::ffff:a.b.c.d) and its zone.
struct Address {
  unsigned char bytes[16] = {};
  bool v4 = false;
  bool zoned = false;
  auto operator<=>(const Address&) const = default;
};

// Reads "1.2.3.4", "::1", "fe80::1%eth0".
base::Result<Address> ParseAddress(std::string_view text);
// True for a public internet address.
bool Public(const Address& a);

// True for one of this computer's own addresses: those of its network
// interfaces (read again when older than a few seconds), or the test seam's.
// A zone does not matter.
bool OnThisComputer(Address a);
// The address of an AF_INET or AF_INET6 socket address; an error for others.
base::Result<Address> AddressOf(const sockaddr* sa);

// True for an address DialPublic would connect to: public and not one of
// this computer's own (the test seams included). For clients that dial by
// themselves and check each address they are about to use.
bool Dialable(const Address& a);

inline constexpr std::string_view kRefused = "not a public internet address";

// Connects to host:port ("tcp", "tcp4" or "tcp6") within 10 seconds (the name
// lookup included, and never past the end of ctx), trying
// each resolved address that is public and not this computer's own.
// "localhost" and names under it are refused without a lookup.
base::Result<std::unique_ptr<http::Conn>> DialPublic(const base::Context& ctx, std::string_view network,
                                                     std::string_view address);

// Test seams: the judgement of an address, and the source of this
// computer's addresses. Empty functions restore the real ones.
void SetAddressCheckForTest(std::function<bool(const Address&)> check);
void SetInterfaceAddressesForTest(std::function<std::set<Address>()> source);

}  // namespace fernwick::egress
