// The request path behind the hold gate: the write gate, then the host
// router that sends each request to what owns its Host name.
#pragma once

#include "core/fernwick/app.h"
#include "lib/http/handler.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::fernwick {

// The host router.
http::Handler HostRouter(App& a);
// The write gate around next: counts writes in progress and refuses them
// with 503 and a retry hint while writes are closed.
http::Handler CountWrites(App& a, http::Handler next);
// True for methods that may change something (not GET, HEAD, OPTIONS).
bool IsWrite(std::string_view method);

}  // namespace fernwick::fernwick
