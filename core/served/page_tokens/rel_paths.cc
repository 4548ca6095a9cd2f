#include "core/served/page_tokens/rel_paths.h"

#include <sys/stat.h>

#include <cerrno>

#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::pagetokens {
namespace {

// What stat makes of rel below base: examined (and the file's identity), or not.
bool Examine(std::string_view base, std::string_view rel, struct stat* st) {
  const std::string path = base::filepath::Join(base, rel);
  return ::stat(path.c_str(), st) == 0;
}

}  // namespace

std::string CleanLensRel(std::string_view rel) {
  std::string s = "/";
  s.reserve(rel.size() + 1);
  for (char c : rel) s += c == '\\' ? '/' : c;
  std::string clean = base::filepath::Clean(s);
  return clean.substr(1);
}

std::string CanonicalRelKey(std::string_view rel) { return base::ToLower(CleanLensRel(rel)); }

bool SameDocRel(std::string_view base, std::string_view a, std::string_view b) {
  const std::string ca = CleanLensRel(a), cb = CleanLensRel(b);
  if (ca.empty() || cb.empty()) return false;
  if (ca == cb) return true;
  if (!base::EqualFold(ca, cb)) return false;
  if (base.empty()) return true;
  struct stat sa {}, sb {};
  if (!Examine(base, ca, &sa) || !Examine(base, cb, &sb)) return true;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// Whether a URL path, decoded once when it can be, holds a ".." segment.
bool DotDotIn(std::string path) {
  if (auto decoded = http::PathUnescape(path)) path = std::move(*decoded);
  std::string_view rest = path;
  while (true) {
    const size_t slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
}

// The document an address's escaped path names (ResolveResourceFromHref).
std::string ResourceFromEscapedPath(std::string p) {
  if (p.empty()) p = "/";
  p = base::filepath::Clean(p.starts_with('/') ? p : "/" + p);
  if (auto decoded = http::PathUnescape(p)) p = std::move(*decoded);
  if (p == "/") return "index.html";
  if (p.starts_with('/')) p.erase(0, 1);
  size_t cut = std::string::npos;
  for (std::string_view ext : {std::string_view(".html"), std::string_view(".fernwick")}) {
    const size_t at = p.find(ext);
    if (at != std::string::npos && (cut == std::string::npos || at + ext.size() < cut)) cut = at + ext.size();
  }
  if (cut != std::string::npos) p.resize(cut);
  return CleanLensRel(p);
}

bool ThisOrigin(std::string_view href, const http::URL& u, std::string_view host) {
  if (href.empty()) return false;
  if (u.scheme.empty() && u.host.empty()) return true;
  return !u.host.empty() && u.host == host;
}

}  // namespace

bool HasDotDotSegment(std::string_view text) {
  if (auto u = http::Parse(text)) {
    std::string path = u->EscapedPath();
    return DotDotIn(path.empty() ? u->path : std::move(path));
  }
  return DotDotIn(std::string(text));
}

std::optional<std::string_view> SingleSegmentTail(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  std::string_view tail = path.substr(prefix.size());
  if (tail.ends_with('/')) tail.remove_suffix(1);
  if (tail.empty() || tail.find_first_of("/.") != std::string_view::npos) return std::nullopt;
  return tail;
}

std::string ResolveResourceFromHref(std::string_view href) {
  auto u = http::Parse(href);
  if (!u) return "";
  return ResourceFromEscapedPath(u->EscapedPath());
}

bool HrefIsThisOrigin(std::string_view href, std::string_view host) {
  if (href.empty()) return false;
  auto u = http::Parse(href);
  return u && ThisOrigin(href, *u, host);
}

PageHref ReadPageHref(std::string_view href, std::string_view host) {
  PageHref out;
  auto u = http::Parse(href);
  if (!u) {
    out.dot_dot = DotDotIn(std::string(href));
    return out;
  }
  out.this_origin = ThisOrigin(href, *u, host);
  std::string escaped = u->EscapedPath();
  out.dot_dot = DotDotIn(escaped.empty() ? u->path : escaped);
  out.resource = ResourceFromEscapedPath(std::move(escaped));
  return out;
}

}  // namespace fernwick::pagetokens
