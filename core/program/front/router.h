// The request path behind the hold gate: the write gate, then the host
// router that sends each request to what owns its Host name.
//
// Host names: the loopback names 127.0.0.1, localhost and [::1] (landing
// page, script interface "/_/api/<home-relative path>", agent lane, the
// "/programs" and "/recovered" pages on 127.0.0.1); the dashboard
// "fernwick.localhost" and its older name; served folders
// "<name>.fernwick.localhost"; and one label "<label>.localhost" per site or
// installed app. The Host must carry the listening port.
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "lib/http/handler.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::host {

// The host router.
http::Handler HostRouter(hoststate::App& a);
// The write gate around next: counts writes in progress and refuses them
// with 503, a JSON refusal and a retry hint while writes are closed.
http::Handler CountWrites(hoststate::App& a, http::Handler next);
// True for methods that may change something (not GET, HEAD, OPTIONS).
bool IsWrite(std::string_view method);
// The text a write refused during a restart carries.
std::string RestartingText(bool for_port);
// The home-relative path a script-interface request names, if it is one.
std::optional<std::string> ScriptAPIPath(const http::Request& r);
// Hands a request to a site; label is empty when reached through the script
// interface.
void Dispatch(hoststate::App& a, http::ResponseWriter& w, http::Request& r, const std::shared_ptr<flows::Site>& site,
              const std::string& label);
// The fixed "No open folder" JSON answer.
void WriteNoFolder(http::ResponseWriter& w);
// The fixed "Served elsewhere" JSON answer naming address.
void WriteServedElsewhere(http::ResponseWriter& w, const std::string& address);

// The landing page of the bare loopback names.
extern const std::string_view kLandingPage;

}  // namespace fernwick::host
