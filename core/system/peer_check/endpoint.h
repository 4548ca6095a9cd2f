// One end of a TCP connection: an IPv4 or IPv6 address and a port, kept in
// normalised form (an IPv4-mapped IPv6 address becomes the plain IPv4
// address; an IPv6 zone is dropped).
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fernwick::peeruid {

struct Endpoint {
  int family = 0;                 // AF_INET or AF_INET6; 0 for no address
  std::array<uint8_t, 16> addr{};  // network order; IPv4 uses the first 4 bytes
  uint16_t port = 0;

  // An address is present and the port is not 0.
  bool usable() const { return family != 0 && port != 0; }
  // "127.0.0.1:8080" or "[::1]:8080".
  std::string ToString() const;
  bool operator==(const Endpoint&) const = default;
};

// The endpoint of an AF_INET or AF_INET6 socket address, normalised; nothing
// for any other kind of address.
std::optional<Endpoint> EndpointFromSockaddr(const sockaddr* sa, socklen_t len);
// Parses "a.b.c.d:port" or "[v6]:port" (a zone after "%" is dropped), normalised.
std::optional<Endpoint> ParseEndpoint(std::string_view text);
// e with an IPv4-mapped IPv6 address turned into IPv4.
Endpoint Normalize(Endpoint e);

}  // namespace fernwick::peeruid
