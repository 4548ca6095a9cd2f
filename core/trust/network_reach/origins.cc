#include "core/trust/network_reach/origins.h"

#include <libpsl.h>

#include <algorithm>
#include <map>

#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::netlimit {

namespace {

constexpr std::string_view kWildcard = "://*.";

bool PlainOrigin(std::string_view text) {
  if (text.find_first_of(" \t\r\n\f'\",;*") != std::string_view::npos) return false;
  auto u = http::Parse(text);
  if (!u || u->has_user || !u->path.empty() || !u->raw_query.empty() || u->force_query || !u->fragment.empty() ||
      !u->opaque.empty() || u->host.empty()) {
    return false;
  }
  if (u->scheme != "ws" && u->scheme != "wss" && u->scheme != "http" && u->scheme != "https") return false;
  return text == base::ToLower(u->scheme + "://" + u->host);
}

bool IsPublicSuffix(const std::string& host) {
  static const psl_ctx_t* psl = [] {
    const psl_ctx_t* p = psl_latest(nullptr);
    return p != nullptr ? p : psl_builtin();
  }();
  return psl_is_public_suffix(psl, host.c_str()) != 0;
}

}  // namespace

bool ValidOrigin(std::string_view origin) {
  size_t w = origin.find(kWildcard);
  if (w == std::string_view::npos) return PlainOrigin(origin);
  std::string_view scheme = origin.substr(0, w);
  std::string_view rest = origin.substr(w + kWildcard.size());
  if (!PlainOrigin(std::string(scheme) + "://" + std::string(rest))) return false;
  if (rest.find('*') != std::string_view::npos) return false;
  std::string host(rest.substr(0, rest.find(':')));
  return !IsPublicSuffix(host);
}

bool Allows(const std::vector<std::string>& allowed, std::string_view origin) {
  size_t sep = origin.find("://");
  if (sep == std::string_view::npos || sep + 3 == origin.size()) return false;
  std::string_view scheme = origin.substr(0, sep);
  std::string_view host_port = origin.substr(sep + 3);
  auto split = [](std::string_view s) {
    size_t c = s.find(':');
    return c == std::string_view::npos ? std::pair{s, std::string_view()} : std::pair{s.substr(0, c), s.substr(c)};
  };
  for (const std::string& entry : allowed) {
    if (entry == origin) return true;
    size_t w = entry.find(kWildcard);
    if (w == std::string::npos || std::string_view(entry).substr(0, w) != scheme || !ValidOrigin(entry)) continue;
    auto [ehost, eport] = split(std::string_view(entry).substr(w + kWildcard.size()));
    auto [ohost, oport] = split(host_port);
    if (eport == oport && ohost.size() > ehost.size() && ohost.ends_with(ehost) &&
        ohost[ohost.size() - ehost.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::vector<std::string> Companions(std::vector<std::string> origins) {
  static const std::map<std::string_view, std::vector<std::string_view>> kCompanions = {
      {"https://fonts.googleapis.com", {"https://fonts.gstatic.com"}},
      {"http://fonts.googleapis.com", {"https://fonts.gstatic.com"}},
      {"https://www.google.com",
       {"https://encrypted-tbn0.gstatic.com", "https://encrypted-tbn1.gstatic.com",
        "https://encrypted-tbn2.gstatic.com", "https://encrypted-tbn3.gstatic.com"}},
      {"https://github.com", {"https://avatars.githubusercontent.com"}},
  };
  size_t n = origins.size();
  for (size_t i = 0; i < n; ++i) {
    auto f = kCompanions.find(origins[i]);
    if (f == kCompanions.end()) continue;
    for (std::string_view c : f->second) origins.emplace_back(c);
  }
  std::sort(origins.begin(), origins.end());
  origins.erase(std::unique(origins.begin(), origins.end()), origins.end());
  return origins;
}

bool LoopbackLiteral(std::string_view host) {
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return host.starts_with("127.") || host == "::1" || host == "0.0.0.0";
}

bool LocalHost(std::string_view host) {
  return host == "localhost" || host.ends_with(".localhost") || LoopbackLiteral(host);
}

}  // namespace fernwick::netlimit
