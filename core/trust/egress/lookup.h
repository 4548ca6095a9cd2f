// Name lookups for the public dialer, bounded by a deadline and a context.
// A lookup runs on one of a few threads owned here (getaddrinfo itself
// cannot be interrupted); its caller stops waiting when its time is up or
// its context ends, and a lookup nobody waits for any more is dropped
// before it starts, or its answer when it ends. The threads are joined when
// the program ends.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::egress {

// One address a name resolved to, as getaddrinfo gave it.
struct Resolved {
  int family = 0;
  sockaddr_storage addr{};
  socklen_t len = 0;
};

// At most this many lookups run at once, and this many more wait; a lookup
// beyond them is refused at once.
inline constexpr size_t kLookupThreads = 4;
inline constexpr size_t kLookupQueue = 64;
inline constexpr std::string_view kLookupBusy = "lookup_busy";

// The stream addresses of host:port (family AF_UNSPEC, AF_INET or AF_INET6)
// found before deadline and while ctx lasts. Errors: "egress: lookup <host>:
// <reason>", with base::kTimeout past the deadline, base::kCanceled when ctx
// ended, kLookupBusy when too many lookups are under way.
base::Result<std::vector<Resolved>> Lookup(const base::Context& ctx, const std::string& host,
                                           const std::string& port, int family,
                                           std::chrono::steady_clock::time_point deadline);

// Test seam: replaces the resolver the threads call (empty: getaddrinfo).
using Resolver = std::function<base::Result<std::vector<Resolved>>(const std::string& host, const std::string& port,
                                                                   int family)>;
void SetResolverForTest(Resolver resolver);

}  // namespace fernwick::egress
