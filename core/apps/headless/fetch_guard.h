// What a service's network fetch may reach: never this computer nor a
// private network. A host name is judged before anything else, every
// address it resolves to before a connection is tried, and every socket's
// address just before it connects (the fetch client's dial check).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/trust/egress/egress.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::svcrun {

// The errors of judging a name's addresses; the first carries kPrivateCode.
inline constexpr std::string_view kAddressPrivate = "svcrun: the address is private";
inline constexpr std::string_view kNoReachableAddress = "svcrun: the host has no address a service may reach";
inline constexpr std::string_view kPrivateCode = "address_private";

// True for an address a service may not reach: a loopback, private,
// link-local, unspecified or multicast address, one of the blocked networks
// (shared address space, benchmarking, this network, IPv4/IPv6 translation,
// site-local), or an address of this computer's own interfaces. An IPv4
// address written in IPv6 form (::ffff:a.b.c.d, or ::a.b.c.d) is judged as
// that IPv4 address.
bool IsBlockedIP(const egress::Address& a);
// The same for an address in text form; text that is no IP address is
// blocked.
bool IsBlockedIPText(std::string_view ip);

// True for a host name refused before any lookup: empty, "localhost" or a
// name under it (any case, one trailing dot dropped), an IP literal that
// IsBlockedIP refuses, or a blocked IPv4 address written as one number
// (decimal, 0x hexadecimal or 0-prefixed octal).
bool IsBlockedHostName(std::string_view host);

// The addresses of host (no brackets) that a service may reach, in the
// resolver's order, as text ("203.0.113.10", "2001:db8::1"). Errors: the
// lookup's own; kAddressPrivate (code kPrivateCode) when every address was
// blocked; kNoReachableAddress when the name has none.
base::Result<std::vector<std::string>> ReachableAddresses(const base::Context& ctx, const std::string& host,
                                                          const std::string& port);

}  // namespace fernwick::svcrun
