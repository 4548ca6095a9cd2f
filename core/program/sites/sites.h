// The sites registry: one loopback origin "http://<slug>.localhost:<port>"
// per trusted folder, per folder of opened documents that may share it, and
// per document that needs an origin of its own. Each site has its own
// document server and session registry.
//
// A folder site has key == anchor (the folder); a document site has the
// document's path as key and its folder as anchor. A slug, once given to a
// key, is remembered in the settings record so that the origin survives
// restarts; a fresh slug of a site that is never published is dropped again.
//
// Locks: the app mutex guards the site list, slug allocation and
// registration; the host table by_slug is read under host_mu and written
// under it with the app mutex held. Functions ending in Locked run with the
// app mutex held.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/program/sites/anchors.h"
#include "core/program/sites/new_document.h"
#include "core/program/app_state/app.h"
#include "core/program/sites/origins.h"
#include "core/pages/live_sync/hook_list.h"
#include "core/pages/session/file.h"
#include "core/pages/session/manager.h"
#include "lib/base/context.h"

namespace fernwick::server {
struct Hooks;
}
namespace fernwick::livesync {
class SiteLink;
using ExternalHooks = HookList<server::session::File&, const std::string&, std::string_view>;
}

namespace fernwick::flows {

class Site;

// What makes a site an installed app's: its slug is the app's address
// (never remembered in the settings), its registry's stranger and
// served-owner tests, the hooks its server takes in place of a document
// site's, and a step its arming runs.
struct AppSiteShape {
  std::string slug;
  server::session::Manager::PathTest stranger;
  server::session::Manager::PathTest served_owner;
  std::function<void(server::Hooks& h)> hooks;
  std::function<void(Site& site)> arm;
};

class Site {
 public:
  std::string anchor;
  std::string key;
  std::string slug;
  bool fresh_slug = false;  // allocated for this site, not remembered before
  std::string host;         // slug + ".localhost:" + port
  bool trusted = false;
  std::shared_ptr<server::session::Manager> sessions;
  std::unique_ptr<server::Server> srv;
  std::shared_ptr<livesync::SiteLink> live;  // the server's link to the shared live sync
  // The server's hooks on the shared watcher; they leave when the site stops.
  livesync::ExternalHooks::Handle observe_hook, tell_hook;
  base::Context ctx;  // ends when the site closes

  ~Site();
  // A folder site (not a single document's).
  bool IsFolderSite() const { return key == anchor; }
  // An installed app's site (key "app:" and a non-empty id).
  bool IsAppSite() const;
  // "http://" + host + "/" + the escaped path within the site.
  std::string URL(const std::string& rel) const;
  // Runs the arm step once (no-op when closed).
  void Arm();
  bool Closed() const { return closed_.load(); }
  // Marks the site closed, ends its context and closes its document server.
  void Stop();
  // Revokes every session of its registry.
  void Revoke();
  // Stop, then Revoke.
  void Close();

 private:
  friend std::shared_ptr<Site> BuildSite(hoststate::App& a, const std::string& anchor, const std::string& key,
                                         bool trusted, const AppSiteShape* app);
  std::function<void(Site&)> app_arm_;
  std::atomic<bool> closed_{false};
  std::once_flag arm_once_;
  hoststate::App* app_ = nullptr;
};

// A new, unpublished site; an app's site when app is given.
std::shared_ptr<Site> BuildSite(hoststate::App& a, const std::string& anchor, const std::string& key, bool trusted,
                                const AppSiteShape* app = nullptr);
// Whether some installed app has this address (letter case ignored); false
// for "" and without the apps store.
bool AppAddressTaken(hoststate::App& a, const std::string& slug);
// The slug of a key: the remembered one, else a new one for a folder
// (SlugForLocked) or a new word slug (WordSlugForLocked), remembered.
std::string SlugForLocked(hoststate::App& a, const std::string& key);
std::string WordSlugForLocked(hoststate::App& a, const std::string& key);
// The site whose registry knows path, and the path within it.
std::shared_ptr<Site> LookupLocked(hoststate::App& a, const std::string& path, std::string* rel);
// The existing site that would serve path.
std::shared_ptr<Site> SiteForLocked(hoststate::App& a, const std::string& path, bool own_origin);
// Registers path in site; the path within the site on success.
std::optional<std::string> RegisterLocked(hoststate::App& a, Site& site, const std::string& path,
                                          server::session::Provenance via);
// Adds site to the site list and the host table.
void PublishLocked(hoststate::App& a, const std::shared_ptr<Site>& site);
// Takes site out of the site list and (when it is filed there) the host table.
void RemoveSiteLocked(hoststate::App& a, const std::shared_ptr<Site>& site);
// A page asked for a helper that no longer exists: noted once in the
// settings, which are saved.
void NoteRetiredHelperAsked(hoststate::App& a);

// The site serving the document (built and published when needed) and the
// document's path within it.
struct Routed {
  std::shared_ptr<Site> site;
  std::string rel;
};
std::optional<Routed> Route(hoststate::App& a, const std::string& path, server::session::Provenance via);
// Builds and publishes the sites of the trusted folders at start-up.
void StartSites(hoststate::App& a);
// The registry as new documents made from a page need it.
PageSites NewDocumentSites(hoststate::App& a);
// The site filed under slug in the host table, or null.
std::shared_ptr<Site> SiteBySlug(hoststate::App& a, const std::string& slug);

}  // namespace fernwick::flows
