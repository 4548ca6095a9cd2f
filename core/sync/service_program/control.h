// The control listener's handler, as far as the core offers it today: every
// route asks for the control secret, and GET "/health" tells the live-room
// service how many folders are served.
//
//   no secret configured, Authorization not exactly "Bearer " + a token of
//   the secret's length, or the wrong token (compared in constant time)
//                                   → 401 {"error":"unauthorized"}
//   GET /health                     → 200 {"ok":true,"roots":N}
//   anything else                   → 404 {"error":"not found"}
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "lib/http/handler.h"

namespace fernwick::servicerun {

// The handler over the run's control secret and the count of served folders.
http::Handler ControlHandler(std::string secret, std::function<size_t()> roots);

}  // namespace fernwick::servicerun
