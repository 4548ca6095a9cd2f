#include "app/shellrules/fallback_rules.h"

#include <algorithm>

#include "app/shellrules/nav_address.h"
#include "app/shellrules/trim.h"
#include "lib/base/strings.h"

namespace fernwick::app::shellrules::SafariFallback {

const std::array<std::string, 2>& safariBundleIDs() {
  static const std::array<std::string, 2> ids = {"com.apple.safari", "com.apple.safaritechnologypreview"};
  return ids;
}

bool isSafariBundleID(const std::optional<std::string>& id) {
  if (!id) return false;
  const std::string text = base::ToLower(TrimWhiteSpace(*id));
  if (text.empty()) return false;
  const auto& ids = safariBundleIDs();
  return std::find(ids.begin(), ids.end(), text) != ids.end();
}

void shouldUseWindow(const http::URL& url, int hostPort, const std::function<std::optional<std::string>()>& defaultBrowserID,
                     const ResolvesHost& resolvesHost, std::function<void(bool)> done,
                     const std::function<bool()>& hasBrowser) {
  if (!SafariNavigation::isFernwickLocalhost(url, hostPort)) return done(false);
  std::optional<std::string> host = SafariNavigation::cleanHostOf(url);
  if (!host) return done(false);
  if (hasBrowser && !hasBrowser()) return done(true);
  if (!defaultBrowserID || !isSafariBundleID(defaultBrowserID())) return done(false);
  if (!resolvesHost) return done(true);
  resolvesHost(*host, [done = std::move(done)](bool loopback) { done(!loopback); });
}

bool isLoopbackIPv4(uint32_t networkOrder) {
  return reinterpret_cast<const uint8_t*>(&networkOrder)[0] == 127;
}

bool isLoopbackIPv6(const std::array<uint8_t, 16>& address) {
  for (size_t i = 0; i < 15; ++i) {
    if (address[i] != 0) return false;
  }
  return address[15] == 1;
}

std::optional<ProxyConfiguration> makeProxyConfiguration(int port) {
  if (port < 1 || port > 65535) return std::nullopt;
  return ProxyConfiguration{.port = port, .matchDomains = {".localhost"}};
}

}  // namespace fernwick::app::shellrules::SafariFallback
