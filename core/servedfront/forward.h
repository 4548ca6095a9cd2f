// Forwarding to the live-room service: while the service is attached, a
// folder's front hands it the live streams and relays, live data routes of
// pages that keep a live page store, presence and page loads framed by the
// dashboard's workspace, through one reverse proxy per front.
//
// The proxy sends "/v1/route" + the request's escaped path and its query to
// the service's current address, with the live-room headers
// (Authorization "Bearer <service secret>", X-Trial-Epoch, -Peer-Epoch,
// -Root, -Public-Origin, -Public-Host, -Alias-Host, -Canonical) in place of
// any the client sent, no forwarding headers, and every piece of the answer
// flushed at once. Set-Cookie lines that repeat the front's own are
// dropped. A service that cannot be reached answers 503 with Retry-After 1
// and {"reason":"service-unavailable","retryable":true}.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/servicelink/link.h"
#include "lib/http/handler.h"
#include "lib/http/header.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::servedfront {

// The 503 refusal: Retry-After "1", {"reason": reason, "retryable": true}.
void WriteServiceUnavailable(http::ResponseWriter& w, const http::Request& r, std::string_view reason);
// Whether the query has a workspace-frame parameter (any value).
bool WorkspaceFramed(const http::Request& r);
// Removes the answer's Set-Cookie values equal to one of sent.
void DropRepeatedCookies(http::Header& answer, const std::vector<std::string>& sent);
// Deletes every field whose name begins with "X-Trial-" (any case).
void DropTrialHeaders(http::Header& h);

// The service proxy of one folder (root id; dashboard address or empty).
http::Handler NewServiceProxy(std::shared_ptr<servicelink::ServiceLink> link, std::string root_id,
                              std::string dashboard);

}  // namespace fernwick::servedfront
