// A site: made with its registry, its document server and its live relay,
// armed, stopped and revoked (sites.cc files and routes the sites).
#include "core/program/sites/sites.h"

#include "core/pages/live_sync/livesync.h"
#include "core/pages/server/server.h"
#include "core/pages/session/manager.h"
#include "core/program/app_state/kept_sites.h"
#include "core/program/sites/hidden_recalc.h"
#include "core/program/sites/site_hooks.h"
#include "core/program/sites/tiers.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::KeptSites;
using hoststate::Runtime;

namespace fp = base::filepath;
namespace session = server::session;

Site::~Site() = default;

bool Site::IsAppSite() const { return base::HasPrefix(key, "app:") && key.size() > 4; }

std::string Site::URL(const std::string& rel) const {
  std::vector<std::string> segs;
  for (const std::string& seg : base::Split(rel, "/")) segs.push_back(http::PathEscape(seg));
  return "http://" + host + "/" + base::Join(segs, "/");
}

void Site::Arm() {
  std::call_once(arm_once_, [this] {
    if (Closed()) return;
    if (KeptSites* kept = app_ ? app_->kept_sites.load() : nullptr) kept->RestoreKept(*this);
    if (app_arm_) app_arm_(*this);
    if (!trusted) return;
    auto st = sessions->InstallTrustedRoot(anchor);
    if (!st && !st.error().Is(session::kCodeRevoked) && app_) {
      app_->Logf("Could not install trusted root {}: {}", anchor, st.error().message());
    }
  });
}

void Site::Stop() {
  if (closed_.exchange(true)) return;
  ctx.Cancel();
  // The watcher outlives the site: its calls into this server end here.
  observe_hook.Leave();
  tell_hook.Leave();
  if (live) live->Detach();
  if (srv) (void)srv->Close();
}

void Site::Revoke() {
  if (sessions) sessions->RevokeAll();
}

void Site::Close() {
  Stop();
  Revoke();
}

std::shared_ptr<Site> BuildSite(App& a, const std::string& anchor, const std::string& key, bool trusted,
                                const AppSiteShape* app) {
  Runtime& rt = *a.rt;
  auto site = std::make_shared<Site>();
  site->app_ = &a;
  bool folder = key == anchor && !app;
  if (app) {
    // An app's address lives in its record, not among the remembered slugs.
    site->slug = app->slug;
    site->app_arm_ = app->arm;
  } else {
    std::lock_guard lk(a.mu);
    site->fresh_slug = rt.cfg->SiteSlug(key).empty();
    site->slug = folder ? SlugForLocked(a, key) : WordSlugForLocked(a, key);
  }
  auto reg = session::Manager::New(rt.home);
  reg->SetGuard(rt.guard);
  reg->SetOnChange([&a](bool taken) {
    if (KeptSites* kept = a.kept_sites.load()) kept->Changed(taken);
    // The desktop app lists the read grants.
    if (a.rt->core) a.rt->core->Changed();
  });
  if (app) {
    reg->SetFileOnly();
    reg->SetStranger(app->stranger);
    reg->SetServedOwner(app->served_owner);
  } else {
    if (!folder) {
      reg->SetFileOnly();
      // Not made by the program itself.
      reg->SetStranger([&a](const std::string& p) { return !a.tiers || !a.tiers->MadeByFernwick(p); });
    }
    // No folder is served by this build, so no document is claimed by one.
    reg->SetServedOwner([](const std::string&) { return false; });
  }
  site->anchor = anchor;
  site->key = key;
  site->trusted = trusted;
  site->host = fmt::format("{}.localhost:{}", site->slug, rt.port.load());
  site->sessions = reg;
  site->ctx = base::WithCancel(base::Background());
  site->srv = server::Server::NewHosted(
      site->host, [&a](const std::string& host) { return OwnsOrigin(a, host); }, reg, rt.logger.get(),
      rt.versions.get());
  site->srv->SetInternalDir(rt.config_dir);
  if (rt.recalc) site->srv->SetRecalcRunner(SiteRecalcRunner(rt.recalc));
  site->srv->AddPrivateDir(rt.mirror_dir);
  site->srv->SetSiteLabel(fp::Base(anchor));
  site->srv->SetDialogAdvice(a.dialog_advice);
  if (rt.livesync) {
    site->live = rt.livesync->ForSite(*site->srv);
    site->srv->SetLiveNotices(site->live);
    server::Server* srv = site->srv.get();
    site->observe_hook = rt.livesync->watcher().OnExternalWrite(
        [srv](server::session::File& doc, const std::string& key, std::string_view bytes) {
          srv->guard_writeback().ObserveExternalChange(doc, key, bytes);
        });
    site->tell_hook = rt.livesync->watcher().AfterExternalWrite(
        [srv](server::session::File& doc, const std::string& path, std::string_view bytes) {
          srv->guard_writeback().TellExternalChange(doc, path, bytes);
        });
  }

  site->srv->SetHooks(SiteHooks(a, site->ctx, trusted, app));
  return site;
}

}  // namespace fernwick::flows
