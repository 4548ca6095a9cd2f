#include "app/shellrules/nav_address.h"

#include <charconv>
#include <vector>

#include "app/strings/build_names.h"
#include "lib/base/strings.h"

namespace fernwick::app::shellrules::SafariNavigation {

namespace {

constexpr std::string_view kDashboard = FW_APP_DASHBOARD_HOST;
const std::string kLegacyDashboard = "dashboard." + std::string(kDashboard);

// A name that ends with ".localhost" and has at least one character before it.
bool UnderLocalhost(std::string_view host) {
  constexpr std::string_view kSuffix = ".localhost";
  return host.size() > kSuffix.size() && host.ends_with(kSuffix);
}

enum class Hosts { any, localhostNames };

bool LoopbackCheck(const http::URL& url, int port, bool strict, Hosts hosts) {
  if (port <= 0) return false;
  if (strict && (url.has_user || url.has_password || hasBackslashPath(url) || hasEncodedSlash(url))) return false;
  if (url.scheme != "http") return false;
  std::optional<int> p = explicitPort(url);
  if (!p || *p != port) return false;
  std::optional<std::string> host = cleanHostOf(url);
  if (!host) return false;
  if (UnderLocalhost(*host)) return true;
  return hosts == Hosts::any && (*host == "127.0.0.1" || *host == "localhost");
}

}  // namespace

std::string_view dashboardHost() { return kDashboard; }
std::string_view legacyDashboardHost() { return kLegacyDashboard; }

std::optional<http::URL> ParseAddress(std::string_view text) {
  auto parsed = http::Parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::string> cleanHost(const std::optional<std::string>& host) {
  if (!host) return std::nullopt;
  std::string h = base::ToLower(*host);
  if (!h.empty() && h.back() == '.') h.pop_back();
  if (h.empty()) return std::nullopt;
  return h;
}

std::optional<std::string> cleanHostOf(const http::URL& url) {
  if (url.host.empty()) return std::nullopt;
  return cleanHost(url.Hostname());
}

std::string cleanDocumentPath(std::string_view path) {
  std::vector<std::string_view> kept;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view piece = path.substr(start, slash - start);
    if (piece == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!piece.empty() && piece != ".") {
      kept.push_back(piece);
    }
    start = slash + 1;
  }
  std::string out;
  for (std::string_view piece : kept) {
    out += '/';
    out += piece;
  }
  return out.empty() ? "/" : out;
}

std::string decodedPath(const http::URL& url) {
  if (url.opaque.empty()) return url.path;
  auto decoded = http::PathUnescape(url.opaque);
  return decoded ? *decoded : url.opaque;
}

std::string encodedPath(const http::URL& url) { return url.opaque.empty() ? url.EscapedPath() : url.opaque; }

std::optional<int> explicitPort(const http::URL& url) {
  const std::string digits = url.Port();
  if (digits.empty()) return std::nullopt;
  int port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

bool hasBackslashPath(const http::URL& url) {
  if (decodedPath(url).find('\\') != std::string::npos) return true;
  const std::string encoded = base::ToLower(encodedPath(url));
  return encoded.find('\\') != std::string::npos || encoded.find("%5c") != std::string::npos;
}

bool hasEncodedSlash(const http::URL& url) {
  return base::ToLower(encodedPath(url)).find("%2f") != std::string::npos;
}

std::optional<std::string> normalizedOrigin(const http::URL& url) {
  if (url.has_user || url.has_password) return std::nullopt;
  int defaultPort = 0;
  if (url.scheme == "http" || url.scheme == "ws") {
    defaultPort = 80;
  } else if (url.scheme == "https" || url.scheme == "wss") {
    defaultPort = 443;
  } else {
    return std::nullopt;
  }
  std::optional<std::string> host = cleanHostOf(url);
  if (!host) return std::nullopt;
  std::string out = url.scheme + "://";
  if (host->find(':') != std::string::npos) {
    out += "[" + *host + "]";
  } else {
    out += *host;
  }
  std::optional<int> port = explicitPort(url);
  if (port && *port != defaultPort) out += ":" + std::to_string(*port);
  return out;
}

std::optional<std::string> normalizedOriginString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::optional<http::URL> url = ParseAddress(text);
  if (!url) return std::nullopt;
  return normalizedOrigin(*url);
}

bool isFernwickHostAndPort(const http::URL& url, int port) { return LoopbackCheck(url, port, false, Hosts::any); }

bool isFernwickLocalhost(const http::URL& url, int port) {
  return LoopbackCheck(url, port, true, Hosts::localhostNames);
}

bool isFernwickLocal(const http::URL& url, int port) { return LoopbackCheck(url, port, true, Hosts::any); }

bool matchesDocumentPath(const http::URL& url, std::string_view documentPath) {
  if (documentPath.empty() || hasBackslashPath(url) || hasEncodedSlash(url)) return false;
  const std::string d = cleanDocumentPath(documentPath);
  const std::string u = cleanDocumentPath(decodedPath(url));
  if (u == d) return true;
  if (d == "/") return false;
  return u.size() > d.size() && u.starts_with(d) && u[d.size()] == '/';
}

bool isElsewhere(std::string_view owner) { return !owner.empty() && owner != "yours"; }

bool isDashboardHost(const std::optional<std::string>& host) {
  std::optional<std::string> h = cleanHost(host);
  return h && (*h == kDashboard || *h == kLegacyDashboard);
}

}  // namespace fernwick::app::shellrules::SafariNavigation
