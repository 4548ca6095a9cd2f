#include "core/host/served.h"

#include <fmt/format.h>

#include "core/config/config.h"
#include "core/flows/sites.h"
#include "core/flows/trusted_folders.h"
#include "core/flows/unsaved.h"
#include "core/host/recovery.h"
#include "core/livesync/livesync.h"
#include "core/pathrel/pathrel.h"
#include "core/servedhost/host.h"
#include "core/servedmount/mounts.h"
#include "core/server/session/manager.h"
#include "core/tailwind/tailwind.h"
#include "lib/base/filepath.h"
#include "lib/http/handler.h"

namespace fernwick::host {

using hoststate::App;
namespace fp = base::filepath;

namespace {

// Whether every document registered on the site lies at or below folder
// (false for a site without registrations).
bool AllRegisteredBelow(const flows::Site& s, const std::string& folder) {
  if (!s.sessions) return false;
  auto regs = s.sessions->Registrations();
  if (regs.empty()) return false;
  for (const auto& reg : regs) {
    if (!pathrel::SameOrBelow(reg.path, folder)) return false;
  }
  return true;
}

}  // namespace

void CloseSitesForServed(App& a, const std::string& path) {
  std::vector<std::string> docs;
  size_t count = 0;
  {
    std::unique_lock lk(a.mu);
    std::vector<std::shared_ptr<flows::Site>> chosen;
    for (const auto& s : a.sites) {
      if (s->Closed() || s->IsAppSite()) continue;
      if (pathrel::SameOrBelow(s->key, path) || pathrel::SameOrBelow(s->anchor, path) ||
          AllRegisteredBelow(*s, path)) {
        chosen.push_back(s);
      }
    }
    if (chosen.empty()) return;
    count = chosen.size();
    docs = flows::CloseSitesLocked(a, chosen, path, false);
  }
  if (a.rt->livesync) {
    for (const std::string& d : docs) a.rt->livesync->DropSubscribers(d);
  }
  a.Logf("Closed {} older site(s) for {}: its files are served at its own address now", count, path);
}

void StartServed(App& a) {
  hoststate::Runtime& rt = *a.rt;
  const std::string install_dir = fp::Join(rt.config_dir, "tailwind");
  servedhost::Options o;
  // A compile of a served page has 120 seconds (the compiler its own 30).
  o.CompileTailwind = [install_dir](const std::string& input) {
    base::Context ctx = base::WithTimeout(base::Background(), std::chrono::seconds(120));
    auto css = tailwind::CompileDocument(ctx, install_dir, input);
    ctx.Cancel();
    return css;
  };
  o.Dashboard = fmt::format("http://fernwick.localhost:{}", rt.port.load());
  o.Consent.trust.home = rt.home;
  o.Consent.trust.guard = rt.guard;
  auto host = servedhost::Host::NewHost(std::move(o));
  if (!host) {
    a.Logf("Served folders are unavailable: {}", host.error().message());
    return;
  }
  a.served_host = std::shared_ptr<servedhost::Host>(std::move(*host));
  servedmount::Options mo;
  mo.cfg = rt.cfg.get();
  mo.host = a.served_host.get();
  mo.lock_dir = rt.folder_lock_dir;
  mo.home = rt.home;
  mo.protected_folders = {rt.config_dir};
  mo.port = [&rt] { return rt.port.load(); };
  mo.log = [&a](std::string_view line) { a.Log(line); };
  mo.save = [&a](const std::string& reason) {
    if (auto st = a.rt->cfg->Save(); !st) a.Logf("Could not save config after {}: {}", reason, st.error().message());
  };
  mo.close_sites = [&a](const std::string& path) { CloseSitesForServed(a, path); };
  mo.unsaved_under = [&a](const std::string& folder) { return flows::UnsavedTabsUnder(a, folder); };
  a.mounts = std::make_shared<servedmount::Mounts>(std::move(mo));
  a.mounts->MountConfigured();
  a.served_host->Start();
}

void ServeServed(App& a, http::ResponseWriter& w, http::Request& r, const std::string& name) {
  if (name.empty() || !config::ValidServedName(name)) {
    http::Error(w, "Forbidden", 403);
    return;
  }
  std::optional<servedmount::Route> route;
  if (a.mounts) route = a.mounts->Find(name);
  if (!route) {
    WriteRecoveryPage(w, kNothingOpenPage);
    return;
  }
  servedmount::ServeMounted(*route, w, r);
}

void CancelServed(App& a) {
  if (a.mounts) a.mounts->CancelAll();
}

void ReleaseServed(App& a) {
  if (a.served_host) a.served_host->Close();
  if (a.mounts) a.mounts->ReleaseAll();
}

}  // namespace fernwick::host
