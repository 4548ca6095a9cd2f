// The requests the route table of a site would give the stylesheet route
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

}  // namespace fernwick::server
