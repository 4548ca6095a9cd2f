#include "app/shellrules/window_address.h"

#include <chrono>

#include "app/shellrules/nav_address.h"
#include "lib/base/strings.h"

namespace fernwick::app::shellrules::SafariNavigation {

namespace {

// Whether current is a ".localhost" core page at its own explicit port (the
// port argument when it has none).
bool CoreLocalhostAtItsPort(const http::URL& current, int port) {
  return isFernwickLocalhost(current, explicitPort(current).value_or(port));
}

std::string Extension(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return base::ToLower(name.substr(dot + 1));
}

bool IsBlank(const http::URL& url) { return base::ToLower(url.String()) == "about:blank"; }

}  // namespace

bool reusesDashboardWindow(const http::URL& target, const std::optional<http::URL>& current, int port) {
  return isFernwickLocalhost(target, port) && isDashboardHost(cleanHostOf(target)) && current &&
         CoreLocalhostAtItsPort(*current, port) && isDashboardHost(cleanHostOf(*current));
}

bool matchesOpenDocument(const http::URL& target, const std::optional<http::URL>& current, int port) {
  if (!isFernwickLocalhost(target, port) || isDashboardHost(cleanHostOf(target))) return false;
  if (!current || !CoreLocalhostAtItsPort(*current, port)) return false;
  if (cleanHostOf(target) != cleanHostOf(*current)) return false;
  const std::string t = cleanDocumentPath(decodedPath(target));
  const std::string c = cleanDocumentPath(decodedPath(*current));
  if (t == c) return true;
  return t != "/" && c.size() > t.size() && c.starts_with(t) && c[t.size()] == '/';
}

std::optional<http::URL> moved(const http::URL& url, int from, int to) {
  if (!isFernwickLocal(url, from) || to <= 0 || to > 65535) return std::nullopt;
  const size_t colon = url.host.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  http::URL out = url;
  out.host = url.host.substr(0, colon + 1) + std::to_string(to);
  return out;
}

std::optional<http::URL> reloadTarget(const std::optional<http::URL>& currentURL,
                                      const std::optional<http::URL>& lastCommittedURL, int port) {
  if (!currentURL || IsBlank(*currentURL)) return lastCommittedURL;
  if (!lastCommittedURL || !isFernwickLocal(*lastCommittedURL, port)) return std::nullopt;
  if (normalizedOrigin(*currentURL) != normalizedOrigin(*lastCommittedURL)) return std::nullopt;
  const std::string last = cleanDocumentPath(decodedPath(*lastCommittedURL));
  const std::string ext = Extension(last);
  if (ext != "html" && ext != "fernwick") return std::nullopt;
  const std::string current = cleanDocumentPath(decodedPath(*currentURL));
  if (current == last || !current.starts_with(last + "/")) return std::nullopt;
  return lastCommittedURL;
}

std::optional<std::string> copyableAddress(const std::optional<http::URL>& currentURL,
                                           const std::optional<http::URL>& fallbackURL) {
  const http::URL* chosen = nullptr;
  if (currentURL && !currentURL->String().empty() && !IsBlank(*currentURL)) {
    chosen = &*currentURL;
  } else if (fallbackURL) {
    chosen = &*fallbackURL;
  }
  if (!chosen) return std::nullopt;
  if (isDashboardHost(cleanHostOf(*chosen)) && cleanDocumentPath(decodedPath(*chosen)) == "/enter") {
    http::URL root = *chosen;
    root.path = "/";
    root.raw_path.clear();
    root.raw_query.clear();
    root.force_query = false;
    root.fragment.clear();
    root.raw_fragment.clear();
    return root.String();
  }
  return chosen->String();
}

std::string initialTitle(const http::URL& url) {
  const std::optional<std::string> host = cleanHostOf(url);
  if (isDashboardHost(host)) return "Fernwick";
  const std::string path = cleanDocumentPath(decodedPath(url));
  const std::string last = path.substr(path.rfind('/') + 1);
  if (!last.empty()) return last;
  if (host) return *host;
  return "Fernwick";
}

bool downloadStaysLocal(const http::URL& url, int port) {
  if (url.scheme == "blob" || url.scheme == "data") return true;
  return url.scheme == "http" && isFernwickLocal(url, port);
}

bool isUserGesture(std::optional<bool> userInitiated, NavigationType type) {
  if (userInitiated) return *userInitiated;
  return type == NavigationType::linkActivated;
}

bool recentInput(std::optional<loop::Time> lastInput, loop::Time now) {
  if (!lastInput) return false;
  return now - *lastInput < std::chrono::seconds(5);
}

}  // namespace fernwick::app::shellrules::SafariNavigation
