// The requests the route table of a site would give the stylesheet route
// (and, below, the file route)
// "GET /tailwindcss/{path...}" as they are: a GET or HEAD whose path has no
// raw form, begins "/tailwindcss/", and goes on with clean segments (none
// empty, ".", "..") of unreserved bytes, no closing slash. For such a path
// the table unescapes and cleans nothing, redirects nowhere, and its
// wildcard value is the rest after the prefix; no other pattern of the table
// takes paths under that prefix.
#pragma once

#include <optional>
#include <string_view>

#include "lib/http/request.h"

namespace fernwick::server {

inline constexpr std::string_view kStylesheetRoutePattern = "GET /tailwindcss/{path...}";

// The wildcard value of r for the stylesheet route, when the table would
// give r to it as it is (see above); else none (the table decides).
std::optional<std::string_view> PlainStylesheetRest(const http::Request& r);

// The same for the file route "GET /{path...}": a GET or HEAD whose whole
// path after its first slash is such clean segments, the first neither "_"
// nor "tailwindcss" (every other route of the table lies under one of the
// two). The table gives it that route with the rest as its value.
inline constexpr std::string_view kFileRoutePattern = "GET /{path...}";
// And for the runtime's files "GET /_/wispjs/{rest...}" (no other pattern
// of the table takes paths under "/_/wispjs/"): the rest after that prefix.
inline constexpr std::string_view kRuntimeRoutePattern = "GET /_/wispjs/{rest...}";
std::optional<std::string_view> PlainFileRest(const http::Request& r);
std::optional<std::string_view> PlainRuntimeRest(const http::Request& r);

}  // namespace fernwick::server
