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
// dropped. Page loads framed by the dashboard's workspace come back with
// the frame-ancestors policy of the dashboard, uncached, and their body
// rewritten as the front rewrites its own page loads. A service that cannot
// be reached answers 503 with Retry-After 1 and
// {"reason":"service-unavailable","retryable":true}.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/served/service_link/link.h"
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

// Whether a framed workspace page is being loaded into a frame of another
// origin: not when Wisp-Source is "1"; else Sec-Fetch-Dest "iframe" with
// Sec-Fetch-Site "same-site" or "cross-site".
bool FramedPageLoad(const http::Request& r);

// The front's rewrite of a framed workspace page the service answered
// (document path, page address, the answer's fields, body, framed flag;
// see RootServer::FramedAnswer).
using FramedAnswerFn = std::function<std::string(const std::string& rel, const std::string& address,
                                                 http::Header& headers, std::string body, bool framed)>;
// The largest framed page the proxy takes whole to rewrite; a longer one
// answers 503 "service-unavailable".
inline constexpr int64_t kFramedPageLimit = int64_t{128} << 20;

// The service proxy of one folder (root id; dashboard address or empty).
// With a dashboard address, a framed workspace page (a 200 text/html answer,
// not compressed, to a GET with the workspace-frame query) is read whole
// and replaced by what framed makes of it.
http::Handler NewServiceProxy(std::shared_ptr<servicelink::ServiceLink> link, std::string root_id,
                              std::string dashboard, FramedAnswerFn framed = {});

}  // namespace fernwick::servedfront
