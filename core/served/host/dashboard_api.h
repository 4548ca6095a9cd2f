// The dashboard's interface split in two: "/api/app/" is the dashboard's
// own, answered in the core; every other "/api/" request belongs to the
// live-room service's shell interface and is forwarded to it under
// "/v1/shell" (Host::DashboardAPI) with the service's secret and the
// epochs, without the browser's Authorization, Cookie or X-Trial-* fields
// and without forwarding headers, streamed. No service, a detached one, an
// unusable address or a failed exchange: 503 with Retry-After 1 and
// {"reason":"service-unavailable","retryable":true}.
#pragma once

#include "lib/http/handler.h"

namespace fernwick::servedhost {

// app for paths under "/api/app/", forward for the rest.
http::Handler DashboardAPISplit(http::Handler app, http::Handler forward);

}  // namespace fernwick::servedhost
