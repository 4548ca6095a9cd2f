// Requests for an installed app's address "<address>.localhost:<port>":
// the app's own site, or, for a document in a serving served folder, that
// folder's front seen through the app's lens.
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::host {

// Whether the request was answered: false when no live app has the
// address label (the router then tries other kinds of site).
bool ServeAppSlug(hoststate::App& a, http::ResponseWriter& w, http::Request& r, const std::string& label);

}  // namespace fernwick::host
