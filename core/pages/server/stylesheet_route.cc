#include "core/pages/server/stylesheet_route.h"

namespace fernwick::server {
namespace {

constexpr std::string_view kPrefix = "/tailwindcss/";

// Bytes a path escape leaves as they are.
bool Unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::optional<std::string_view> PlainStylesheetRest(const http::Request& r) {
  if (r.method != "GET" && r.method != "HEAD") return std::nullopt;
  // No raw form: the escaped path is the path escaped, which is the path
  // itself when it holds unreserved bytes and slashes only.
  if (!r.url.raw_path.empty()) return std::nullopt;
  const std::string& path = r.path();
  if (!path.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = std::string_view(path).substr(kPrefix.size());
  if (rest.empty() || rest.back() == '/') return std::nullopt;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '/') {
      if (!Unreserved(rest[i])) return std::nullopt;
      continue;
    }
    std::string_view seg = rest.substr(start, i - start);
    if (seg.empty() || seg == "." || seg == "..") return std::nullopt;
    start = i + 1;
  }
  return rest;
}

}  // namespace fernwick::server
