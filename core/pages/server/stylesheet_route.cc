#include "core/pages/server/stylesheet_route.h"

namespace fernwick::server {
namespace {

constexpr std::string_view kPrefix = "/tailwindcss/";
constexpr std::string_view kRuntimePrefix = "/_/wispjs/";

// Bytes a path escape leaves as they are.
bool Unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Whether rest is one or more clean names of unreserved bytes, joined by
// single slashes, with no slash at its end.
bool PlainNames(std::string_view rest) {
  if (rest.empty() || rest.back() == '/') return false;
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '/') {
      if (!Unreserved(rest[i])) return false;
      continue;
    }
    std::string_view seg = rest.substr(start, i - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    start = i + 1;
  }
  return true;
}

// The path of a GET or HEAD with no raw form: the escaped path is the path
// escaped, which is the path itself when it holds unreserved bytes and
// slashes only.
std::optional<std::string_view> GetPath(const http::Request& r) {
  if (r.method != "GET" && r.method != "HEAD") return std::nullopt;
  if (!r.url.raw_path.empty()) return std::nullopt;
  return std::string_view(r.path());
}


// The plain rest of r's path after prefix.
std::optional<std::string_view> PlainRestAfter(const http::Request& r, std::string_view prefix) {
  std::optional<std::string_view> path = GetPath(r);
  if (!path || !path->starts_with(prefix)) return std::nullopt;
  std::string_view rest = path->substr(prefix.size());
  if (!PlainNames(rest)) return std::nullopt;
  return rest;
}

}  // namespace

std::optional<std::string_view> PlainStylesheetRest(const http::Request& r) { return PlainRestAfter(r, kPrefix); }

std::optional<std::string_view> PlainRuntimeRest(const http::Request& r) {
  return PlainRestAfter(r, kRuntimePrefix);
}

std::optional<std::string_view> PlainFileRest(const http::Request& r) {
  std::optional<std::string_view> path = GetPath(r);
  if (!path || !path->starts_with('/')) return std::nullopt;
  std::string_view rest = path->substr(1);
  // The table's own routes all lie under these two first names.
  const std::string_view first = rest.substr(0, rest.find('/'));
  if (first == "_" || first == "tailwindcss") return std::nullopt;
  if (!PlainNames(rest)) return std::nullopt;
  return rest;
}

}  // namespace fernwick::server
