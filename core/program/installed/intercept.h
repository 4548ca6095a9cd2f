// The step every request reached through a site's address passes before
// the site's server sees it. On an app's site it keeps the origin to the
// app's own document: "/" and missing pages go to the document, other
// documents to their own addresses, and what else runs as markup is
// refused. On any other site, page loads of an installed app's document go
// to the app's address, and a document's own site sends its neighbours to
// theirs. Redirects are 302 without caching; refusals a plain 403.
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "core/program/sites/sites.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::installed {

// Whether the request was answered here.
bool InterceptSiteRequest(hoststate::App& a, http::ResponseWriter& w, http::Request& r, flows::Site& site);
// Where a neighbouring document is served already: an app's address, a
// served folder's page or a trusted folder's site (*covered: one of them is
// the file's, so the answer is final even when none).
std::optional<std::string> NeighbourServedAt(hoststate::App& a, const std::string& file, const std::string& raw_query,
                                             bool* covered);
// Where a neighbouring document of site is served: as NeighbourServedAt,
// else (readable through the site's read roots) a site of its own or of its
// folder; none otherwise.
std::optional<std::string> NeighbourRedirectTarget(hoststate::App& a, flows::Site& site, const std::string& file,
                                                   const std::string& rel, const std::string& raw_query);

// The app address for a page load (not under "/_/") of a served folder's
// page that is a live installed app's document, with the raw query.
std::optional<std::string> ServedInstalledAppRedirect(hoststate::App& a, const http::Request& r,
                                                      const std::string& folder);

}  // namespace fernwick::installed
