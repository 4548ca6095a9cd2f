#include "core/system/peer_check/endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <charconv>

#include <fmt/format.h>

namespace fernwick::peeruid {

std::string Endpoint::ToString() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (family == 0 || inet_ntop(family, addr.data(), buf, sizeof buf) == nullptr) return fmt::format("?:{}", port);
  if (family == AF_INET6) return fmt::format("[{}]:{}", buf, port);
  return fmt::format("{}:{}", buf, port);
}

Endpoint Normalize(Endpoint e) {
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (e.family == AF_INET6 && memcmp(e.addr.data(), kMapped, 12) == 0) {
    Endpoint v4;
    v4.family = AF_INET;
    memcpy(v4.addr.data(), e.addr.data() + 12, 4);
    v4.port = e.port;
    return v4;
  }
  return e;
}

std::optional<Endpoint> EndpointFromSockaddr(const sockaddr* sa, socklen_t len) {
  if (sa == nullptr) return std::nullopt;
  Endpoint e;
  if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    e.family = AF_INET;
    memcpy(e.addr.data(), &in->sin_addr, 4);
    e.port = ntohs(in->sin_port);
  } else if (sa->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    e.family = AF_INET6;
    memcpy(e.addr.data(), &in6->sin6_addr, 16);
    e.port = ntohs(in6->sin6_port);
  } else {
    return std::nullopt;
  }
  return Normalize(e);
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon), port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || p != port_text.data() + port_text.size() || port > 65535 || port_text.empty()) {
    return std::nullopt;
  }
  Endpoint e;
  e.port = static_cast<uint16_t>(port);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (size_t zone = host.find('%'); zone != std::string_view::npos) host = host.substr(0, zone);
    std::string h(host);
    if (inet_pton(AF_INET6, h.c_str(), e.addr.data()) != 1) return std::nullopt;
    e.family = AF_INET6;
  } else {
    std::string h(host);
    if (inet_pton(AF_INET, h.c_str(), e.addr.data()) != 1) return std::nullopt;
    e.family = AF_INET;
  }
  return Normalize(e);
}

}  // namespace fernwick::peeruid
