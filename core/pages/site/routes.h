// The handlers a component offers the site's route table: each pattern of
// the table (the server's routes.cc) with the handler that answers it. The
// table adds the same-origin gate where it marks a route.
#pragma once

#include <string_view>
#include <vector>

#include "lib/http/handler.h"

namespace fernwick::server::site {

struct RouteHandler {
  std::string_view pattern;
  http::Handler handler;
};
using RouteHandlers = std::vector<RouteHandler>;

}  // namespace fernwick::server::site
