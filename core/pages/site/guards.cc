#include "core/pages/site/guards.h"

#include <re2/re2.h>

#include "core/pages/session/paths.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::server {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kSlugPattern = "^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$";

const re2::RE2& SlugRE() {
  static const re2::RE2 re{std::string(kSlugPattern)};
  return re;
}

}  // namespace

void WriteForbidden(http::ResponseWriter& w) { http::Error(w, "Forbidden", 403); }

bool ValidateHostName(const http::Request& r, const std::vector<std::string>& hosts) {
  for (const auto& h : hosts)
    if (!h.empty() && h == r.host) return true;
  return false;
}

http::Handler HostGate(std::vector<std::string> hosts, OriginOwner owner, http::Handler next) {
  return [hosts = std::move(hosts), owner = std::move(owner), next = std::move(next)](http::ResponseWriter& w,
                                                                                       http::Request& r) {
    if (!ValidateHostName(r, hosts)) return WriteForbidden(w);
    if (r.header.Get("Sec-Fetch-Site") == "cross-site" && !EligibleNavigation(r, owner)) return WriteForbidden(w);
    next(w, r);
  };
}

http::Handler SameOrigin(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    if (r.header.Get("Sec-Fetch-Site") != "same-origin") return WriteForbidden(w);
    std::string origin = r.header.Get("Origin");
    if (!origin.empty() && origin != "http://" + r.host) return WriteForbidden(w);
    next(w, r);
  };
}

std::vector<std::string> LoopbackHosts(int port) {
  return {fmt::format("127.0.0.1:{}", port), fmt::format("localhost:{}", port)};
}

bool ValidSlug(std::string_view label) {
  return re2::RE2::FullMatch(re2::StringPiece(label.data(), label.size()), SlugRE());
}

base::Result<std::string> ValidatePath(std::string_view path, std::string_view home) {
  if (path.starts_with("/") || path.find('\0') != std::string_view::npos)
    return base::Failf("invalid path: {}", session::Q(path));
  // A clean relative name below a clean home (the usual asset address)
  // joins to a clean path inside it.
  if (fp::IsClean(path) && fp::IsClean(home) && home != "/") {
    std::string joined;
    joined.reserve(home.size() + 1 + path.size());
    joined.append(home).append(1, '/').append(path);
    return joined;
  }
  std::string joined = fp::Clean(std::string(home) + "/" + std::string(path));
  if (joined == fp::Clean(home)) return joined;
  auto [inside, ok] = session::ContainWithinHome(home, joined);
  if (!ok) return base::Failf("path escapes home directory: {}", session::Q(path));
  return inside;
}

bool IsNavigation(const http::Request& r) {
  return r.method == "GET" && r.header.Get("Sec-Fetch-Mode") == "navigate" &&
         r.header.Get("Sec-Fetch-Dest") == "document";
}

std::string RefererHost(const http::Request& r) {
  auto u = http::Parse(r.header.Get("Referer"));
  if (!u || u->scheme != "http") return "";
  return base::ToLower(u->host);
}

bool EligibleNavigation(const http::Request& r, const OriginOwner& owner) {
  if (!IsNavigation(r)) return false;
  std::string site = r.header.Get("Sec-Fetch-Site");
  if (site == "none") return true;
  if (site == "same-origin") return r.header.Get("Sec-Fetch-User") == "?1";
  if (site == "same-site" || site == "cross-site") return owner ? owner(RefererHost(r)) : false;
  return false;
}

namespace {

// Where ext (lower case) first occurs in path in any letter case, or npos.
size_t FindFolded(std::string_view path, std::string_view ext) {
  if (path.size() < ext.size()) return std::string_view::npos;
  for (size_t at = 0; at + ext.size() <= path.size(); ++at) {
    if (path[at] != '.') continue;
    if (base::EqualFold(path.substr(at, ext.size()), ext)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ExtractFilePath(std::string_view path) {
  for (std::string_view ext : {std::string_view(".fernwick"), std::string_view(".html")}) {
    size_t at = FindFolded(path, ext);
    if (at == std::string::npos) continue;
    size_t end = at + ext.size();
    if (end == path.size() || path[end] == '/') return std::string(path.substr(0, end));
  }
  return std::string(path);
}

}  // namespace fernwick::server
