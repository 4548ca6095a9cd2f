#include "core/trust/egress/egress.h"

#include "core/trust/egress/lookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

namespace fernwick::egress {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDialTimeout = std::chrono::seconds(10);
constexpr auto kOwnAddressesAge = std::chrono::seconds(5);

bool InPrefix(const Address& a, const unsigned char* prefix, int bits) {
  for (int i = 0; i < bits; ++i) {
    int byte = i / 8, bit = 7 - i % 8;
    if (((a.bytes[byte] >> bit) & 1) != ((prefix[byte] >> bit) & 1)) return false;
  }
  return true;
}

bool InV4(const Address& a, unsigned char b0, unsigned char b1, unsigned char b2, int bits) {
  unsigned char p[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, b0, b1, b2, 0};
  return InPrefix(a, p, 96 + bits);
}

bool InV6(const Address& a, std::initializer_list<unsigned char> head, int bits) {
  unsigned char p[16] = {};
  std::copy(head.begin(), head.end(), p);
  return InPrefix(a, p, bits);
}

Address FromV4(const unsigned char* b) {
  Address a;
  a.bytes[10] = a.bytes[11] = 0xff;
  std::memcpy(a.bytes + 12, b, 4);
  a.v4 = true;
  return a;
}

Address FromV6(const unsigned char* b, bool zoned) {
  Address a;
  std::memcpy(a.bytes, b, 16);
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  a.v4 = std::memcmp(b, mapped, 12) == 0;
  a.zoned = zoned && !a.v4;
  return a;
}

// "localhost" and every name under it are this computer's own loopback
// names, whatever a resolver would answer for them (a machine without
// /etc/hosts sends them on to its name server), so they are refused before
// any lookup.
bool LocalhostName(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  constexpr std::string_view kName = "localhost";
  if (host.size() < kName.size()) return false;
  std::string_view tail = host.substr(host.size() - kName.size());
  for (size_t i = 0; i < kName.size(); ++i) {
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(tail[i]))) != kName[i]) return false;
  }
  return host.size() == kName.size() || host[host.size() - kName.size() - 1] == '.';
}

std::set<Address> InterfaceAddresses() {
  std::set<Address> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    if (i->ifa_addr->sa_family == AF_INET) {
      out.insert(FromV4(reinterpret_cast<const unsigned char*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr)));
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      Address a = FromV6(reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr.s6_addr, false);
      out.insert(a);
    }
  }
  freeifaddrs(list);
  return out;
}

struct Own {
  std::mutex mu;
  std::set<Address> addresses;
  Clock::time_point taken{};
  bool have = false;
  std::function<std::set<Address>()> source;  // test seam
  std::function<bool(const Address&)> check;  // test seam
};

Own& own() {
  static Own o;
  return o;
}

}  // namespace

bool OnThisComputer(Address a) {
  a.zoned = false;
  Own& o = own();
  std::lock_guard lock(o.mu);
  if (!o.have || Clock::now() - o.taken > kOwnAddressesAge) {
    o.addresses = o.source ? o.source() : InterfaceAddresses();
    o.taken = Clock::now();
    o.have = true;
  }
  return o.addresses.contains(a);
}

base::Result<Address> AddressOf(const sockaddr* sa) {
  if (sa->sa_family == AF_INET)
    return FromV4(reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr));
  if (sa->sa_family == AF_INET6) {
    auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
    return FromV6(s6->sin6_addr.s6_addr, s6->sin6_scope_id != 0);
  }
  return base::Failf("egress: address family {} is no IP family", sa->sa_family);
}

bool Dialable(const Address& a) {
  std::function<bool(const Address&)> check;
  {
    std::lock_guard lock(own().mu);
    check = own().check;
  }
  return (check ? check(a) : Public(a)) && !OnThisComputer(a);
}

namespace {

// Connects fd to the address before the deadline; false with errno-like text.
base::Status ConnectBy(int fd, const sockaddr* sa, socklen_t len, Clock::time_point deadline,
                       const base::Context& ctx) {
  if (connect(fd, sa, len) == 0) return base::Ok();
  if (errno != EINPROGRESS) return base::FailErrno("egress: connect", errno);
  while (true) {
    TRY(ctx.Err());
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return base::Fail("egress: connect: i/o timeout", base::kTimeout);
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    if (r < 0 && errno != EINTR) return base::FailErrno("egress: poll", errno);
    if (r > 0) break;
  }
  int err = 0;
  socklen_t el = sizeof err;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el);
  if (err != 0) return base::FailErrno("egress: connect", err);
  return base::Ok();
}

}  // namespace

base::Result<Address> ParseAddress(std::string_view text) {
  std::string s(text);
  bool zoned = false;
  if (size_t z = s.find('%'); z != std::string::npos) {
    zoned = true;
    s.resize(z);
  }
  unsigned char b[16];
  if (!zoned && inet_pton(AF_INET, s.c_str(), b) == 1) return FromV4(b);
  if (inet_pton(AF_INET6, s.c_str(), b) == 1) return FromV6(b, zoned);
  return base::Failf("egress: not an IP address: {}", text);
}

bool Public(const Address& a) {
  if (a.zoned) return false;
  if (a.v4) {
    const unsigned char* b = a.bytes + 12;
    if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) return false;
    struct Range {
      unsigned char b0, b1, b2;
      int bits;
    } ranges[] = {{0, 0, 0, 8},     {10, 0, 0, 8},     {100, 64, 0, 10},   {127, 0, 0, 8},   {169, 254, 0, 16},
                  {172, 16, 0, 12}, {192, 0, 0, 24},   {192, 0, 2, 24},    {192, 88, 99, 24}, {192, 168, 0, 16},
                  {198, 18, 0, 15}, {198, 51, 100, 24}, {203, 0, 113, 24}, {224, 0, 0, 4},   {240, 0, 0, 4}};
    for (const Range& r : ranges) {
      if (InV4(a, r.b0, r.b1, r.b2, r.bits)) return false;
    }
    return true;
  }
  // Unspecified, loopback, multicast, link-local and unique local addresses all lie outside 2000::/3.
  if (!InV6(a, {0x20}, 3)) return false;
  return !InV6(a, {0x20, 0x01, 0x00}, 23) && !InV6(a, {0x20, 0x01, 0x0d, 0xb8}, 32) && !InV6(a, {0x20, 0x02}, 16);
}

base::Result<std::unique_ptr<http::Conn>> DialPublic(const base::Context& ctx, std::string_view network,
                                                     std::string_view address) {
  int family = AF_UNSPEC;
  if (network == "tcp4") family = AF_INET;
  else if (network == "tcp6") family = AF_INET6;
  else if (network != "tcp") return base::Failf("egress: dial {}: unknown network {}", address, network);
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return base::Failf("egress: dial {}: missing port in address", address);
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  if (LocalhostName(host)) return base::Failf("egress: dial {}: {}: {}", address, host, kRefused);

  // The 10 seconds hold for the lookup and the connections together.
  auto deadline = Clock::now() + kDialTimeout;
  auto found = Lookup(ctx, host, port, family, deadline);
  if (!found) {
    std::string why = found.error().message();
    if (why.starts_with("egress: ")) why.erase(0, 8);
    return base::Fail(fmt::format("egress: dial {}: {}", address, why), found.error().code());
  }
  base::Error last(fmt::format("egress: dial {}: no address", address));
  for (const Resolved& r : *found) {
    const sockaddr* sa = reinterpret_cast<const sockaddr*>(&r.addr);
    Address a;
    if (r.family == AF_INET) {
      a = FromV4(reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr));
    } else if (r.family == AF_INET6) {
      auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
      a = FromV6(s6->sin6_addr.s6_addr, s6->sin6_scope_id != 0);
    } else {
      continue;
    }
    std::string remote = http::SockaddrText(sa);
    if (!Dialable(a)) {
      last = base::Error(fmt::format("egress: dial {}: {}: {}", address, remote, kRefused));
      continue;
    }
    int fd = socket(r.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      last = base::Error::FromErrno("egress: socket", errno);
      continue;
    }
    auto st = ConnectBy(fd, sa, r.len, deadline, ctx);
    if (!st) {
      close(fd);
      last = base::Error::Wrap(fmt::format("egress: dial {}", address), st.error(), st.error().code());
      if (st.error().Is(base::kTimeout) || st.error().Is(base::kCanceled)) break;
      continue;
    }
    sockaddr_storage local{};
    socklen_t ll = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll);
    return std::make_unique<http::Conn>(fd, http::SockaddrText(&local), remote);
  }
  return base::Fail(last);
}

void SetAddressCheckForTest(std::function<bool(const Address&)> check) {
  std::lock_guard lock(own().mu);
  own().check = std::move(check);
}

void SetInterfaceAddressesForTest(std::function<std::set<Address>()> source) {
  std::lock_guard lock(own().mu);
  own().source = std::move(source);
  own().have = false;
}

}  // namespace fernwick::egress
