#include "app/platform/loopback_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "app/shellrules/fallback_rules.h"
#include "lib/base/strings.h"

namespace fernwick::app::platform {

namespace {

std::string Normal(const std::string& name) {
  std::string out = base::ToLower(name);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// Shared by the lookup's answer and the time-out, both on the loop.
struct Gate {
  bool done = false;
  std::function<void(bool)> answer;
  void Finish(bool value) {
    if (done) return;
    done = true;
    auto a = std::move(answer);
    a(value);
  }
};

}  // namespace

std::optional<std::string> LiveDefaultBrowserBundleID() { return std::nullopt; }

bool ResolvesToLoopbackSync(const std::string& name) {
  const std::string host = Normal(name);
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  bool loopback = false;
  for (addrinfo* a = list; a && !loopback; a = a->ai_next) {
    if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
      std::array<uint8_t, 16> bytes;
      std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
      loopback = shellrules::SafariFallback::isLoopbackIPv6(bytes);
    } else if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      loopback = shellrules::SafariFallback::isLoopbackIPv4(
          reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    }
  }
  ::freeaddrinfo(list);
  return loopback;
}

LoopbackLookup::LoopbackLookup(loop::Loop& loop, Resolve resolve)
    : loop_(loop), resolve_(resolve ? std::move(resolve) : Resolve(ResolvesToLoopbackSync)), worker_(8) {}

void LoopbackLookup::resolvesToLoopback(const std::string& name, double timeoutSeconds,
                                        std::function<void(bool)> done) {
  const std::string host = Normal(name);
  if (host.empty()) {
    loop_.Post([done = std::move(done)] { done(false); });
    return;
  }
  auto gate = std::make_shared<Gate>();
  gate->answer = std::move(done);
  const loop::TimerID timer = loop_.PostAfter(loop::Seconds(std::max(timeoutSeconds, 0.05)), [gate] { gate->Finish(false); });
  // The job holds only what outlives this object: the loop, the resolver
  // copy and the gate.
  worker_.Add([&loop = loop_, resolve = resolve_, host, gate, timer] {
    const bool answer = resolve(host);
    loop.Post([&loop, gate, timer, answer] {
      if (!gate->done) loop.Cancel(timer);
      gate->Finish(answer);
    });
  });
}

}  // namespace fernwick::app::platform
