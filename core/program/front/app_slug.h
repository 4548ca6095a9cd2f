// Requests for an installed app's address "<address>.localhost:<port>":
// the large call arguments its window's page posts (windowupload), the
// app's own site, or, for a document in a serving served folder, that
// folder's front seen through the app's lens.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/program/app_state/app.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::flows {
class Site;
}
namespace fernwick::host {

// Hands a request to a site reached through the address label.
using SiteDispatch = std::function<void(http::ResponseWriter& w, http::Request& r,
                                        const std::shared_ptr<flows::Site>& site, const std::string& label)>;

// Whether the request was answered: false when no live app has the
// address label (the router then tries other kinds of site). An app's own
// site gets the request through dispatch.
bool ServeAppSlug(hoststate::App& a, http::ResponseWriter& w, http::Request& r, const std::string& label,
                  const SiteDispatch& dispatch);

}  // namespace fernwick::host
