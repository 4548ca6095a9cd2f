#include "core/apps/headless/fetch_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <initializer_list>

#include "core/trust/egress/lookup.h"

namespace fernwick::svcrun {

namespace {

// A network as its leading bytes and prefix length, IPv4 ones in their
// 4-byte form.
struct Net {
  unsigned char bytes[16];
  int bits;
};

bool In(const unsigned char* a, const Net& n) {
  for (int i = 0; i < n.bits; ++i) {
    int byte = i / 8, bit = 7 - i % 8;
    if (((a[byte] >> bit) & 1) != ((n.bytes[byte] >> bit) & 1)) return false;
  }
  return true;
}

// Loopback, private, link-local, unspecified, multicast, and the blocked
// networks beside them.
constexpr Net kBlockedV4[] = {
    {{127}, 8},          // loopback
    {{10}, 8},           // private
    {{172, 16}, 12},     // private
    {{192, 168}, 16},    // private
    {{169, 254}, 16},    // link-local
    {{224}, 4},          // multicast (link-local multicast within it)
    {{0}, 8},            // this network (unspecified within it)
    {{100, 64}, 10},     // shared address space
    {{198, 18}, 15},     // benchmarking
};
constexpr Net kBlockedV6[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},  // loopback
    {{}, 128},                                                 // unspecified
    {{0xfc}, 7},                                               // unique local
    {{0xfe, 0x80}, 10},                                        // link-local
    {{0xfe, 0xc0}, 10},                                        // site-local
    {{0xff}, 8},                                               // multicast
    {{0, 0x64, 0xff, 0x9b}, 96},                               // IPv4/IPv6 translation
};

// The IPv4 address an IPv6 form carries: ::ffff:a.b.c.d, and ::a.b.c.d
// unless its last four bytes are zero too.
bool EmbeddedV4(const egress::Address& a, unsigned char* v4) {
  bool mapped = a.v4;
  bool compat = true;
  for (int i = 0; i < 12; ++i) compat = compat && a.bytes[i] == 0;
  compat = compat && (a.bytes[12] | a.bytes[13] | a.bytes[14] | a.bytes[15]) != 0;
  if (!mapped && !compat) return false;
  for (int i = 0; i < 4; ++i) v4[i] = a.bytes[12 + i];
  return true;
}

// The value of an IPv4 address written as one number: "0x" and hex digits,
// "0" and octal digits, or decimal digits; false for anything else and for
// numbers beyond 32 bits.
bool IntegerHost(std::string_view s, uint32_t* out) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    if (d >= base) return false;
    v = v * base + d;
    if (v > UINT32_MAX) return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool IsBlockedIP(const egress::Address& a) {
  unsigned char v4[4];
  if (EmbeddedV4(a, v4)) {
    for (const Net& n : kBlockedV4) {
      if (In(v4, n)) return true;
    }
  } else {
    for (const Net& n : kBlockedV6) {
      if (In(a.bytes, n)) return true;
    }
  }
  return egress::OnThisComputer(a);
}

bool IsBlockedIPText(std::string_view ip) {
  auto a = egress::ParseAddress(ip);
  return !a || IsBlockedIP(*a);
}

bool IsBlockedHostName(std::string_view host) {
  while (!host.empty() && host.front() == ' ') host.remove_prefix(1);
  while (!host.empty() && host.back() == ' ') host.remove_suffix(1);
  std::string h(host);
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (h.ends_with('.')) h.pop_back();
  if (h.empty() || h == "localhost" || h.ends_with(".localhost")) return true;
  if (auto a = egress::ParseAddress(h)) return IsBlockedIP(*a);
  uint32_t v = 0;
  if (IntegerHost(h, &v)) {
    egress::Address a;
    a.bytes[10] = a.bytes[11] = 0xff;
    a.bytes[12] = static_cast<unsigned char>(v >> 24);
    a.bytes[13] = static_cast<unsigned char>(v >> 16);
    a.bytes[14] = static_cast<unsigned char>(v >> 8);
    a.bytes[15] = static_cast<unsigned char>(v);
    a.v4 = true;
    return IsBlockedIP(a);
  }
  return false;
}

base::Result<std::vector<std::string>> ReachableAddresses(const base::Context& ctx, const std::string& host,
                                                          const std::string& port) {
  // The same limit as one connection's; the context may end it sooner.
  auto found = TRY(egress::Lookup(ctx, host, port, AF_UNSPEC, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  std::vector<std::string> out;
  bool blocked = false;
  for (const egress::Resolved& r : found) {
    auto a = egress::AddressOf(reinterpret_cast<const sockaddr*>(&r.addr));
    if (!a || IsBlockedIP(*a)) {
      blocked = true;
      continue;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (r.family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&r.addr)->sin_addr, text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&r.addr)->sin6_addr, text, sizeof text);
    }
    std::string s(text);
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  }
  if (!out.empty()) return out;
  if (blocked) return base::Fail(std::string(kAddressPrivate), kPrivateCode);
  return base::Fail(std::string(kNoReachableAddress));
}

}  // namespace fernwick::svcrun
