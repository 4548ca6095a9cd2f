// Handler: one function of (ResponseWriter, Request), as in Go. Features are
// added by wrapping a handler in middleware, never by flags inside it.
#pragma once

#include <functional>
#include <initializer_list>

#include "lib/http/request.h"
#include "lib/http/response.h"

namespace http {

using Handler = std::function<void(ResponseWriter&, Request&)>;
// Takes the next handler and gives the wrapped one.
using Middleware = std::function<Handler(Handler)>;

// Wraps h so that the first middleware is outermost (sees requests first).
inline Handler Chain(Handler h, std::initializer_list<Middleware> outermost_first) {
  for (auto it = std::rbegin(outermost_first); it != std::rend(outermost_first); ++it) h = (*it)(std::move(h));
  return h;
}

}  // namespace http
