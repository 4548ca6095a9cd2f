// The hooks of a site's document server: what its pages may ask of the
// running program (routes to other sites, trust, opening, installing apps,
// AI edits, saves and reports, the pending questions), filled by the
// program's parts, and for an installed app's site the app's own in place
// of a document site's.
#pragma once

#include "core/pages/site/hooks.h"
#include "core/program/app_state/app.h"
#include "lib/base/context.h"

namespace fernwick::flows {

struct AppSiteShape;

// The hooks of a new site's server; trusted when its folder is, an app's
// site when app is given. site_ctx is the site's own, for the trust hooks.
server::Hooks SiteHooks(hoststate::App& a, const base::Context& site_ctx, bool trusted, const AppSiteShape* app);

}  // namespace fernwick::flows
