#include "core/program/agent_host/session_hub.h"
#include "core/program/offline_copies/core_offline.h"
#include "core/program/front/served.h"

#include "core/program/installed/app_scripts.h"
#include "core/program/installed/document_hooks.h"
#include "core/program/installed/intercept.h"
#include "core/program/installed/moved_document.h"
#include "core/program/installed/request_tests.h"
#include "core/program/sync/conflicts.h"
#include "core/program/sync/connect.h"
#include "core/program/sync/reports.h"
#include "core/program/sync/service.h"
#include "core/program/sync/switches.h"
#include "core/program/sync/wanted.h"

#include <algorithm>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/trusted/kept_tokens.h"
#include "core/program/sites/sites.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/program/sites/unsaved.h"
#include "core/program/front/effect_support.h"
#include "core/program/front/recovery.h"
#include "core/program/front/served_hooks.h"
#include "core/program/front/served_wire_policy.h"
#include "core/program/front/write_drain.h"
#include "core/pages/live_sync/livesync.h"
#include "core/system/paths/pathrel.h"
#include "core/served/control/control.h"
#include "core/served/host/host.h"
#include "core/served/mounts/mounts.h"
#include "core/sync/service_program/carried.h"
#include "core/sync/service_program/runner.h"
#include "core/updates/state/state.h"
#include "core/pages/session/manager.h"
#include "core/carried/css_compiler/tailwind.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/http/handler.h"

namespace fernwick::host {

using hoststate::App;
namespace fp = base::filepath;

namespace {

constexpr auto kWritesIdleLimit = std::chrono::seconds(5);
// How often a start that waits for writes looks whether the program stops.
constexpr auto kStopLook = std::chrono::milliseconds(100);
constexpr std::string_view kNoTrustedServingEnv = "FERNWICK_NO_TRUSTED_SERVING";
// The threads that mount the folders of a start, at most.
constexpr size_t kStartWorkers = 4;
// How long a request for a folder that the start is still mounting waits
// for it before it is answered 503.
constexpr auto kMountingWait = std::chrono::seconds(2);
constexpr std::string_view kStillMounting = "This folder is still being opened. Try again in a moment.";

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
  // REQUIRES: a.mu held.
  auto select = [&a, &path] {
    std::vector<std::shared_ptr<flows::Site>> chosen;
    for (const auto& s : a.sites) {
      if (s->Closed() || s->IsAppSite()) continue;
      if (pathrel::SameOrBelow(s->key, path) || pathrel::SameOrBelow(s->anchor, path) ||
          AllRegisteredBelow(*s, path)) {
        chosen.push_back(s);
      }
    }
    return chosen;
  };
  {
    std::unique_lock lk(a.mu);
    if (select().empty()) return;
  }
  // A write still running on one of those sites finishes first (5 s at most);
  // the request serving the folder, when one does (a page that trusts its
  // folder), is not waited for.
  if (!WaitQuietTo(a, WritesHeldHere(), std::chrono::milliseconds(0), kWritesIdleLimit)) {
    a.Logf("Serving {} while a write to its files was still in progress", path);
  }
  std::vector<std::string> docs;
  size_t count = 0;
  {
    std::unique_lock lk(a.mu);
    std::vector<std::shared_ptr<flows::Site>> chosen = select();
    if (chosen.empty()) return;
    count = chosen.size();
    docs = flows::CloseSitesLocked(a, chosen, path, false);
  }
  if (a.rt->livesync) {
    for (const std::string& d : docs) a.rt->livesync->DropSubscribers(d);
  }
  a.Logf("Closed {} older site(s) for {}: its files are served at its own address now", count, path);
}

void CloseSitesForServedAll(App& a, const std::vector<std::string>& paths, const std::function<bool()>& stopping) {
  // Each site goes to the folder at or above its key or anchor (by text, or
  // by identity along the path's ancestors), or to the one folder all its
  // documents lie in: one walk up each site's paths, whatever the number of
  // folders.
  std::unordered_map<std::string, size_t> by_text;
  std::map<std::pair<uint64_t, uint64_t>, size_t> by_identity;
  for (size_t i = 0; i < paths.size(); i++) {
    by_text.emplace(fp::Clean(paths[i]), i);
    if (auto st = base::Stat(paths[i])) by_identity.emplace(std::pair{st->dev, st->ino}, i);
  }
  constexpr size_t kNone = static_cast<size_t>(-1);
  auto folder_of = [&](const std::string& path) {
    if (path.empty()) return kNone;
    for (std::string cur = fp::Clean(path);;) {
      if (auto it = by_text.find(cur); it != by_text.end()) return it->second;
      if (auto st = base::Stat(cur)) {
        if (auto it = by_identity.find({st->dev, st->ino}); it != by_identity.end()) return it->second;
      }
      std::string up = fp::Dir(cur);
      if (up == cur) return kNone;
      cur = up;
    }
  };
  // The sites are copied under the site lock and placed outside it (the
  // walks read the disk); those still open when they close are closed.
  using Groups = std::vector<std::pair<std::string, std::vector<std::shared_ptr<flows::Site>>>>;
  std::vector<std::shared_ptr<flows::Site>> sites;
  {
    std::unique_lock lk(a.mu);
    sites = a.sites;
  }
  Groups groups;
  std::vector<size_t> slot(paths.size(), kNone);
  for (const auto& s : sites) {
    if (s->Closed() || s->IsAppSite()) continue;
    size_t f = folder_of(s->key);
    if (f == kNone) f = folder_of(s->anchor);
    if (f == kNone && s->sessions) {
      auto regs = s->sessions->Registrations();
      for (size_t i = 0; i < regs.size(); i++) {
        size_t g = folder_of(regs[i].path);
        if (g == kNone || (i > 0 && g != f)) {
          f = kNone;
          break;
        }
        f = g;
      }
    }
    if (f == kNone) continue;
    if (slot[f] == kNone) {
      slot[f] = groups.size();
      groups.push_back({paths[f], {}});
    }
    groups[slot[f]].second.push_back(s);
  }
  if (groups.empty()) return;
  // A write still running on one of those sites finishes first (5 s at
  // most), unless the program is stopping meanwhile: the sites stay then.
  const auto until = std::chrono::steady_clock::now() + kWritesIdleLimit;
  while (!WaitQuietTo(a, WritesHeldHere(), std::chrono::milliseconds(0), kStopLook)) {
    if (stopping && stopping()) return;
    if (std::chrono::steady_clock::now() >= until) {
      a.Log("Serving folders at start while a write to their files was still in progress");
      break;
    }
  }
  std::vector<std::vector<std::string>> docs;
  {
    std::unique_lock lk(a.mu);
    std::unordered_set<const flows::Site*> open;
    for (const auto& s : a.sites) {
      if (!s->Closed()) open.insert(s.get());
    }
    for (auto& [folder, chosen] : groups) std::erase_if(chosen, [&](const auto& s) { return !open.contains(s.get()); });
    docs = flows::CloseSitesForFoldersLocked(a, groups);
  }
  for (size_t i = 0; i < groups.size(); i++) {
    if (groups[i].second.empty()) continue;  // closed meanwhile by someone else
    if (a.rt->livesync) {
      for (const std::string& d : docs[i]) a.rt->livesync->DropSubscribers(d);
    }
    a.Logf("Closed {} older site(s) for {}: its files are served at its own address now", groups[i].second.size(),
           groups[i].first);
  }
}

namespace {

// The runner of the live-room service over the served-folder host and the
// mounts; it has nothing to run without FERNWICK_SERVICE_CMD.
std::shared_ptr<servicerun::Runner> StartServiceRunner(App& a) {
  servicerun::RunnerOptions ro;
  // A link that carries the program unpacks it at every start (once in
  // fact: a complete version folder is kept) and ignores the environment.
  if (const servicerun::Bundle carried = servicerun::CarriedBundle(); !carried.archive.empty()) {
    ro.install = [carried, config_dir = a.rt->config_dir] {
      return servicerun::Install(carried, fp::Join(config_dir, "service-runtime"),
                                 update::Unjudged(update::UpdatesDir(config_dir)));
    };
  } else {
    ro.command = servicerun::CommandFromEnv();
  }
  ro.data_dir = fp::Join(a.rt->config_dir, "service");
  ro.log = [&a](std::string_view line) { a.Log(line); };
  ro.roots = [&a] {
    std::vector<servicerun::Root> roots;
    if (!a.mounts) return roots;
    for (const servedmount::MountedFolder& m : a.mounts->List()) roots.push_back({m.id, m.path, "http://" + m.host});
    return roots;
  };
  std::weak_ptr<servedhost::Host> host = a.served_host;
  ro.epoch = [host] {
    auto h = host.lock();
    return h ? h->Epoch() : std::string();
  };
  ro.set_peer = [host](const std::string& url, const std::string& secret, const std::string& epoch) -> base::Status {
    auto h = host.lock();
    if (!h) return base::Fail("served: the host has no service link");
    return h->SetServicePeer(url, secret, epoch);
  };
  ro.clear_peer = [host] {
    if (auto h = host.lock()) h->ClearServicePeer();
  };
  ro.detach = [host](bool on) {
    if (auto h = host.lock()) h->DetachService(on);
  };
  ro.state_changed = [&a] { MarkChanged(a); };
  ro.sync_key = [&a] { return hostsync::SyncKey(a); };
  ro.send_sync_wanted = [&a](const std::string& leave_out) { hostsync::SendSyncWanted(a, leave_out); };
  ro.control = [host](const std::string& secret) { return servedcontrol::NewControlHandler(secret, host.lock()); };
  auto runner = std::make_shared<servicerun::Runner>(std::move(ro));
  runner->StartControl([&a] { return a.mounts ? a.mounts->List().size() : size_t{0}; });
  return runner;
}

}  // namespace

void PruneCarriedService(App& a) {
  const servicerun::Bundle carried = servicerun::CarriedBundle();
  if (carried.archive.empty()) return;
  const std::string dir = update::UpdatesDir(a.rt->config_dir);
  if (update::Unjudged(dir)) return;  // a rollback may still need the older folder
  auto st = update::ReadState(dir);
  const std::string phase = st && *st ? (*st)->phase : "";
  if (phase == "rolledBack" || phase == "applying") return;
  servicerun::PruneOthers(carried, fp::Join(a.rt->config_dir, "service-runtime"));
}

void StartServed(App& a) {
  hoststate::Runtime& rt = *a.rt;
  const std::string install_dir = fp::Join(fp::Join(rt.config_dir, "tailwind"), "bin");
  servedhost::Options o;
  // A compile of a served page has 120 seconds (the compiler its own 30).
  o.CompileTailwind = [install_dir](const std::string& input) {
    base::Context ctx = base::WithTimeout(base::Background(), std::chrono::seconds(120));
    auto css = tailwind::CompileDocument(ctx, install_dir, input);
    ctx.Cancel();
    return css;
  };
  // The link to the live-room service exists only when a program is named:
  // without one the folders' own live routes answer, never a 503 that waits
  // for a service that will not come.
  o.Service = !servicerun::CommandFromEnv().empty() || !servicerun::CarriedBundle().archive.empty();
  o.Dashboard = fmt::format("http://fernwick.localhost:{}", rt.port.load());
  o.Consent.trust.home = rt.home;
  o.Consent.trust.guard = rt.guard;
  o.Consent.log = [&a](const std::string& line) { a.Log(line); };
  o.WirePolicy = ServedWirePolicy(a);  // every served folder gets a page helper bus
  FillServedStructureHooks(a, o);
  if (a.page_call && a.page_events) {
    o.PageHooks.pageCall = a.page_call;
    o.PageHooks.pageEvents = a.page_events;
  }
  if (a.service_call && a.service_events) {
    o.PageHooks.serviceCall = a.service_call;
    o.PageHooks.serviceEvents = a.service_events;
  }
  o.PageHooks.agentSend = [&a](const base::Context& ctx, const pagecall::Ref& ref, std::string_view body) {
    server::CallAnswer answer = flows::AgentSend(a, ctx, ref, body);
    return std::pair<int, std::string>{answer.status, std::move(answer.body)};
  };
  // An app document's limits and outside edits, as on the apps' own sites.
  o.DocumentPolicy = [&a](const std::string& p, const std::string& url) { return installed::DocumentPolicy(a, p, url); };
  // An app window's load gets its served token and script policy, as on the
  // apps' own sites; the page address's "/" is the served folder.
  o.AppServed = [&a](const std::string& folder, const std::string& p, std::string_view read, std::string_view sent,
                     const std::string& url, std::string_view asked) {
    return installed::AppServed(a, p, read, sent, url, folder, asked);
  };
  o.OnExternalWrite = [&a](const std::string& p, std::string_view bytes) { installed::DocumentOutsideEdited(a, p, bytes); };
  // Pages of apps from elsewhere are not told to reload when a file they
  // may use changes.
  o.KeptApart = [&a](const std::string& id) { return installed::KeptApartApps(a, id); };
  o.AppScripts = [&a](const std::string& p, std::string page, const std::string& url, bool live) {
    return installed::ProjectAppScripts(a, base::Background(), p, std::move(page), url, live);
  };
  o.OfflineBoot = [&a](std::string page) { return mirror::OfflineBoot(a, page); };
  o.Offline = [&a](http::ResponseWriter& w, http::Request& r, std::string_view host) {
    return mirror::ServeOffline(a, w, r, host);
  };
  o.Log = [&a](std::string_view line) { a.Log(line); };
  o.HeldCopy = [&a](const std::string& root, const std::string& rel) { return hostsync::HeldCopyFor(a, root, rel); };
  // The configuration folder: kept from the folders' helper buses, and the
  // cache their pages' outside scripts are served and restored from.
  o.InternalDir = rt.config_dir;
  auto host = servedhost::Host::NewHost(std::move(o));
  if (!host) {
    a.Logf("Served folders are unavailable: {}", host.error().message());
    return;
  }
  a.served_host = std::shared_ptr<servedhost::Host>(std::move(*host));
  a.served_host->SetSyncSink([&a](const servicelink::SyncReport& r) { return hostsync::TakeSyncReport(a, r); });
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
  // FERNWICK_NO_TRUSTED_SERVING=1 keeps trusted folders on their own sites
  // alone, as a core whose serving of them is refused has them.
  mo.serve_trusted = base::Getenv(kNoTrustedServingEnv) != "1";
  mo.close_sites = [&a](const std::string& path) { CloseSitesForServed(a, path); };
  mo.close_sites_all = [&a](const std::vector<std::string>& paths, const std::function<bool()>& stopping) {
    CloseSitesForServedAll(a, paths, stopping);
  };
  mo.start_workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kStartWorkers);
  mo.unsaved_under = [&a](const std::string& folder) { return flows::UnsavedTabsUnder(a, folder); };
  mo.own_sync_roots = [&a] { return hostsync::OwnSyncRoots(a); };
  // The live-room service learns of every folder mounted from here on and
  // is asked to let go of one before it stops; it runs while any is mounted.
  mo.mounted = [&a](const config::ServedFolder& entry, const std::string& public_host) {
    // A folder served after start takes back the save permission its pages
    // had when it was last served (those mounted at start take it at once).
    if (flows::KeptTokens* kept = a.kept_tokens.load()) kept->RestoreKeptFolder(entry.ID);
    if (!a.service) return;
    a.service->AddRoot({entry.ID, entry.Path, "http://" + public_host});
    hostsync::WantService(a);
  };
  mo.release = [&a](const std::string& id) -> base::Result<std::vector<std::string>> {
    if (!a.service) return std::vector<std::string>{};
    return a.service->RemoveRoot(id);
  };
  mo.unmounted = [&a] {
    hostsync::WantService(a);
  };
  a.service = StartServiceRunner(a);
  PruneCarriedService(a);
  a.mounts = std::make_shared<servedmount::Mounts>(std::move(mo));
  a.served_made.store(true, std::memory_order_release);
}

void StartServedFolders(App& a) {
  if (!a.mounts) return;
  a.mounts->StartAll([&a] {
    // The watchers of the folders mounted at start begin together.
    a.served_host->Start();
    hostsync::WantService(a);
    if (a.rt->core) a.rt->core->Changed();  // no folder is mounting now
  });
}

void StopServedStart(App& a) {
  if (a.mounts) a.mounts->StopStart();
}

void ServeServed(App& a, http::ResponseWriter& w, http::Request& r, const std::string& name) {
  if (name.empty() || !config::ValidServedName(name)) {
    http::Error(w, "Forbidden", 403);
    return;
  }
  std::optional<servedmount::Route> route;
  if (a.mounts) route = a.mounts->Find(name);
  if (!route && a.mounts && a.mounts->Starting()) {
    // The start is still mounting folders: this request waits for its own
    // folder alone, for a while.
    servedmount::Route found;
    switch (a.mounts->Await(name, std::chrono::steady_clock::now() + kMountingWait, &found)) {
      case servedmount::Awaited::kMounted:
        route = std::move(found);
        break;
      case servedmount::Awaited::kMounting:
        w.header().Set("Retry-After", "1");
        w.header().Set("Cache-Control", "no-store");
        http::Error(w, std::string(kStillMounting), 503);
        return;
      case servedmount::Awaited::kNone:
        break;
    }
  }
  if (!route) {
    WriteRecoveryPage(w, kNothingOpenPage);
    return;
  }
  // A page of the folder that is an installed app's document opens at the
  // app's own address.
  if (auto entry = a.rt->cfg->ServedFolderByName(name)) {
    if (auto to = installed::ServedInstalledAppRedirect(a, r, entry->Path)) {
      installed::WriteAppRedirect(w, *to);
      return;
    }
  }
  servedmount::ServeMounted(*route, w, r);
}

void CancelServed(App& a) {
  if (a.mounts) a.mounts->CancelAll();
}

void ReleaseServed(App& a) {
  if (a.service) {
    a.shutdown_stage = "stopping the live-room service";
    a.service->Close();
  }
  if (a.served_host) a.served_host->Close();
  if (a.mounts) a.mounts->ReleaseAll();
}

}  // namespace fernwick::host
