// The control interface: the loopback HTTP handler through which the
// live-room service calls back into the core.
//
// Every request must carry "Authorization: Bearer <control secret>" (exact
// spelling, constant-time comparison; an empty secret refuses all) or gets
// 401 {"error":"unauthorized"}. A non-empty X-Trial-Epoch must equal the
// attached service's epoch and X-Trial-Peer-Epoch the core's, else 409
// {"error":"epoch","epoch":<core's epoch>} ("epoch" left out without a
// service link). Then GET /health answers {"ok":true,"roots":N}, the
// service-link routes (/v1/peer, /v1/reconciled, /v1/unconfirmed,
// /v1/sync/report) and the folder routes run, and everything else is 404
// {"error":"not found"} (no 405). Bodies are one JSON value of at most 64
// MiB ("invalid JSON body: ..." otherwise); answers are compact JSON with
// "<", ">", "&", U+2028 and U+2029 escaped and members in the order the
// route gives. Operations that change files run under an op id (given: 16
// to 64 lower-case hex digits, else 400 "invalid opId"; known to the event
// ring: 409 "op-reused"; absent: made here), finished in the ring with the
// outcome. Every check comes before any file is touched.
#pragma once

#include <memory>
#include <string>

#include "core/served/host/host.h"
#include "lib/http/handler.h"

namespace fernwick::servedcontrol {

// The handler over the run's control secret and the served-folder host
// (which gives the folders, the event ring and the service link).
http::Handler NewControlHandler(std::string secret, std::shared_ptr<servedhost::Host> host);

}  // namespace fernwick::servedcontrol
