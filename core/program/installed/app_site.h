// An installed app's own site: one document server whose host is the
// app's address and whose registry holds the app's one document. Its key is
// "app:" and the install id; it is built on first use and published under
// the address, and lives until the app is forgotten or the core stops.
#pragma once

#include <optional>
#include <string>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"
#include "core/program/sites/sites.h"

namespace fernwick::installed {

// "app:" + id.
std::string AppSiteKey(const std::string& id);
// A new, unpublished app site for the canonical document path.
std::shared_ptr<flows::Site> BuildAppSite(hoststate::App& a, const std::string& path, const pageapps::Record& r);
// The app's open site with the document registered on it (only it), built
// and published when there is none; none when the core is stopping, the
// document lies in a serving served folder (served through the folder), or
// the registration failed. Two callers at once end with one site.
std::optional<flows::Routed> RouteAppSite(hoststate::App& a, const std::string& path, server::session::Provenance via,
                                          const pageapps::Record& r);
// The open site of an install id, or null.
std::shared_ptr<flows::Site> OpenAppSite(hoststate::App& a, const std::string& id);
// Closes and forgets the app's site; the live-sync subscribers and unsaved
// reports of its documents go.
void CloseAppSite(hoststate::App& a, const std::string& id);
// Installs the trusted folder covering the document of an app marked yours
// as a read root of its site.
void SyncAppSiteTrustedRoot(hoststate::App& a, flows::Site& site, const std::string& id);

// What a window opens: the URL of the app's document on its own address.
struct AppTarget {
  std::string url;
  bool served = false;  // a served folder's page: the live-room service serves it
  std::string refusal;  // "failed", "file-missing" or "file-outside-home"; "" when url is set
};
AppTarget DocumentTargetForApp(hoststate::App& a, const pageapps::Record& r);

}  // namespace fernwick::installed
