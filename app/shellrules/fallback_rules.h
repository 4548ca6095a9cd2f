// When a core page opens in an in-app web window instead of the person's
// browser: when the desktop has no browser to hand it to (no handler for
// https, or its entry is gone), or when the default browser is one that
// cannot reach names under ".localhost" by itself (the two Safari
// identifiers; no Linux browser has them) and the name does not resolve to
// a loopback address.
// Also the loopback address tests and the proxy an in-app window sends
// ".localhost" requests through. Pure: the name lookup is handed in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/http/url.h"

namespace fernwick::app::shellrules {

// An HTTP CONNECT proxy at 127.0.0.1:port for names under the match domains,
// with no direct fail-over.
struct ProxyConfiguration {
  std::string host = "127.0.0.1";
  int port = 0;
  std::vector<std::string> matchDomains;
  bool allowFailover = false;
  bool operator==(const ProxyConfiguration&) const = default;
};

namespace SafariFallback {

// "com.apple.safari" and "com.apple.safaritechnologypreview".
const std::array<std::string, 2>& safariBundleIDs();
// The text trimmed and lower-cased is one of safariBundleIDs.
bool isSafariBundleID(const std::optional<std::string>& id);

// Answers whether the name resolves to a loopback address; done runs once,
// on the caller's loop.
using ResolvesHost = std::function<void(const std::string& host, std::function<void(bool)> done)>;

// Hands done (once) whether url must open in an in-app window: a
// ".localhost" core page at hostPort, and either no browser on the desktop
// (hasBrowser answers false; no name is looked up then) or a Safari default
// browser and a name that does not resolve to loopback. Asks hasBrowser and
// defaultBrowserID at most once each and resolvesHost only for a Safari
// identifier. Without hasBrowser the desktop counts as having one.
void shouldUseWindow(const http::URL& url, int hostPort, const std::function<std::optional<std::string>()>& defaultBrowserID,
                     const ResolvesHost& resolvesHost, std::function<void(bool)> done,
                     const std::function<bool()>& hasBrowser = {});

// The first octet (in network order, as it lies in memory) is 127.
bool isLoopbackIPv4(uint32_t networkOrder);
// The address is ::1.
bool isLoopbackIPv6(const std::array<uint8_t, 16>& address);

// The proxy for names under ".localhost" at port; absent outside 1..65535.
std::optional<ProxyConfiguration> makeProxyConfiguration(int port);

}  // namespace SafariFallback

}  // namespace fernwick::app::shellrules
