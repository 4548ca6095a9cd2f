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

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/error.h"
#include "lib/http/handler.h"

namespace http {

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
  // Routes one request.
  void ServeHTTP(ResponseWriter& w, Request& r) const;
  // The router as a Handler (it must outlive the handler).
  Handler AsHandler() const;
  // The handler and pattern that would answer r (pattern "" when none), without
  // serving it; path values are set on r.
  std::pair<Handler, std::string> Find(Request& r) const;

  struct Route;

 private:
  // The most specific route for host, method and escaped path; its wildcard
  // values go to values when given.
  const Route* Match(std::string_view host, std::string_view method, std::string_view escaped_path,
                     std::vector<std::pair<std::string, std::string>>* values) const;

  std::vector<std::unique_ptr<Route>> routes_;
  // This table's node among the tables already checked for conflicts
  // (router.cc); 0 once it left them (or while empty).
  uint64_t checked_ = 0;
};

}  // namespace http
