// Router: a route table of patterns in the form of Go 1.22's ServeMux.
//
// A pattern is "[METHOD ][HOST]/PATH". Path segments are literals, "{name}"
// (one non-empty segment), "{name...}" (the rest of the path, last only), or
// "{$}" (the path ends here, after a slash). A pattern ending in "/" takes
// every path below it. When several patterns match, the most specific wins:
// one that matches a strict subset of another's requests; patterns with a
// host come before those without. Registering two patterns that match some
// request in common with neither more specific is an error. A GET pattern
// also answers HEAD. No match: 404, or 405 with "Allow" when the path is
// taken by other methods. A path that a pattern would answer exactly only
// with a trailing slash is redirected there ("/dir" to "/dir/", even when a
// "/{path...}" pattern would take "/dir"); then an unclean escaped path
// ("/a/../b", "//x") is redirected to its clean form; escaped slashes and
// dots ("%2F..%2F") are no separators and are not cleaned. Wildcard values
// are set on the request (PathValue); a segment is matched unescaped, so
// "%2F" stays inside its segment.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/error.h"
#include "lib/http/handler.h"

namespace http {

class PathSegments;
class RouteTable;

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // Registers handler for pattern; fails on a malformed pattern or a conflict.
  base::Status Handle(std::string_view pattern, Handler handler);
  // Handle that aborts the program on failure (for fixed route tables).
  void MustHandle(std::string_view pattern, Handler handler);
  // A router for a table checked once (RouteTable), answering its i-th
  // pattern with handlers[i]: nothing is parsed or checked again.
  static Router WithTable(const RouteTable& table, std::vector<Handler> handlers);
  // Routes one request.
  void ServeHTTP(ResponseWriter& w, Request& r) const;
  // The router as a Handler (it must outlive the handler).
  Handler AsHandler() const;
  // The handler and pattern that would answer r (pattern "" when none), without
  // serving it; path values are set on r.
  std::pair<Handler, std::string> Find(Request& r) const;

  struct Route;

 private:
  // The most specific route for a path (plain) and, when slashed_too, for
  // the path with a slash appended (slashed), found in one walk.
  struct Best {
    const Route* plain = nullptr;
    const Route* slashed = nullptr;
  };
  Best MatchBoth(std::string_view host, std::string_view method, const PathSegments& segments,
                 bool slashed_too) const;
  // The most specific route for host, method and escaped path; its wildcard
  // values go to values when given.
  const Route* Match(std::string_view host, std::string_view method, std::string_view escaped_path,
                     std::vector<std::pair<std::string, std::string>>* values) const;

  friend class RouteTable;
  std::vector<std::unique_ptr<Route>> routes_;
};

// A fixed list of patterns, parsed and checked for conflicts once, which any
// number of routers share (Router::WithTable): a server that builds the same
// routes for every site checks them once, not once a site.
class RouteTable {
 public:
  // Fails on a malformed pattern or a conflict, as Router::Handle does.
  static base::Result<std::shared_ptr<const RouteTable>> Make(const std::vector<std::string_view>& patterns);

 private:
  friend class Router;
  Router checked_;  // the patterns, with no handlers
};

}  // namespace http
