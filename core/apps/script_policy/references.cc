#include "core/apps/script_policy/references.h"

#include "lib/base/strings.h"

namespace fernwick::pageapps {
namespace {

// The escaped path of ref resolved against the escaped base path, its dot
// segments removed; "" stays "".
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    const size_t slash = base.rfind('/');
    full = std::string(slash == std::string_view::npos ? std::string_view() : base.substr(0, slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";
  std::string dst = "/";
  bool first = true;
  std::string_view rest = full, elem;
  bool more = true;
  while (more) {
    const size_t cut = rest.find('/');
    more = cut != std::string_view::npos;
    elem = rest.substr(0, cut);
    rest = more ? rest.substr(cut + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      const std::string_view str = std::string_view(dst).substr(1);
      const size_t index = str.rfind('/');
      std::string kept = index == std::string_view::npos ? "" : std::string(str.substr(0, index));
      dst = "/" + kept;
      if (index == std::string_view::npos) first = true;
      continue;
    }
    if (!first) dst += '/';
    dst += elem;
    first = false;
  }
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

void SetEscapedPath(http::URL& u, const std::string& escaped) {
  auto decoded = http::PathUnescape(escaped);
  u.path = decoded ? *decoded : escaped;
  u.raw_path = escaped;
}

}  // namespace

std::optional<http::URL> ResolveAgainst(const http::URL& page, std::string_view ref_text) {
  auto parsed = http::Parse(base::TrimSpace(ref_text));
  if (!parsed) return std::nullopt;
  const http::URL& ref = *parsed;
  http::URL url = ref;
  if (ref.scheme.empty()) url.scheme = page.scheme;
  if (!ref.scheme.empty() || !ref.host.empty() || ref.has_user) {
    SetEscapedPath(url, ResolvePath(ref.EscapedPath(), ""));
    return url;
  }
  if (!ref.opaque.empty()) {
    url.has_user = url.has_password = false;
    url.username.clear();
    url.password.clear();
    url.host.clear();
    url.path.clear();
    url.raw_path.clear();
    return url;
  }
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    url.raw_query = page.raw_query;
    if (ref.fragment.empty()) {
      url.fragment = page.fragment;
      url.raw_fragment = page.raw_fragment;
    }
  }
  url.host = page.host;
  url.has_user = page.has_user;
  url.has_password = page.has_password;
  url.username = page.username;
  url.password = page.password;
  SetEscapedPath(url, ResolvePath(page.EscapedPath(), ref.EscapedPath()));
  return url;
}

bool SameOriginAs(const http::URL& page, const http::URL& u) {
  return !u.has_user && u.scheme == page.scheme && u.host == page.host;
}

bool ContainsFold(std::string_view s, std::string_view needle) {
  if (needle.size() > s.size()) return false;
  for (size_t i = 0; i + needle.size() <= s.size(); i++) {
    if (base::EqualFold(s.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

}  // namespace fernwick::pageapps
