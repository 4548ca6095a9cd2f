#include "core/program/trusted/kept_tokens.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "core/system/config/config.h"
#include "core/program/app_state/app.h"
#include "core/apps/host/host.h"
#include "core/program/sites/sites.h"
#include "core/program/sites/tiers.h"
#include "core/system/paths/path_rules.h"
#include "core/system/platform/folder_identity.h"
#include "core/pages/session/manager.h"
#include "core/served/host/host.h"
#include "core/served/mounts/mounts.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::flows {

using hoststate::App;

namespace fp = base::filepath;
namespace session = server::session;
using namespace std::chrono_literals;

namespace {

int64_t Today() {
  return DayOf(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count());
}

std::vector<KeptFile> FreshFiles(const std::vector<KeptFile>& files, int64_t today) {
  std::vector<KeptFile> out;
  for (const KeptFile& f : files)
    if (Fresh(f.used, today)) out.push_back(f);
  return out;
}

}  // namespace

KeptTokens::KeptTokens(App& a, std::string path) : a_(a), path_(std::move(path)) {
  Load();
  if (a_.served_host) {
    for (const std::string& id : a_.served_host->RootIDs()) RestoreKeptFolder(id);
  }
  writer_ = std::thread([this] { Run(); });
  Signal(true);
}

KeptTokens::~KeptTokens() { StopWriter(); }

void KeptTokens::Load() {
  // 1,000 entries of long paths fit many times over.
  auto text = base::ReadFileLimited(path_, 64 << 20);
  if (!text) {
    if (!text.error().Is(base::kNotExist)) {
      a_.Logf("{}: cannot read {}: {}", kKeptLabel, path_, text.error().message());
    }
    return;
  }
  auto rec = DecodeKept(*text);
  if (!rec) {
    a_.Logf("{}: {} is not readable ({}); starting without it", kKeptLabel, path_, rec.error().message());
    return;
  }
  if (rec->schema != 1) {
    a_.Logf("{}: schema {} is not supported; starting without it", kKeptLabel, rec->schema);
    return;
  }
  const int port = a_.rt->port.load();
  if (rec->port != port) {
    a_.Logf("{} is for port {} and this process serves {}; dropping it", kKeptLabel, rec->port, port);
    return;
  }
  std::set<std::string> live;
  {
    std::lock_guard lk(a_.mu);
    for (const auto& s : a_.sites)
      if (!s->sessions->Registrations().empty()) live.insert(s->key);
  }
  std::set<std::string> holding;
  for (const KeptFolder& f : rec->folders)
    if (a_.served_host && !a_.served_host->PageTokens(f.id).empty()) holding.insert(f.id);
  const int64_t today = Today();
  size_t files = 0;
  std::lock_guard lk(mu_);
  for (KeptSite& s : rec->sites) {
    if (live.contains(s.key)) continue;
    s.files = FreshFiles(s.files, today);
    if (s.files.empty()) continue;
    kept_[s.key] = std::move(s);
  }
  for (KeptFolder& f : rec->folders) {
    if (holding.contains(f.id)) continue;
    std::erase_if(f.pages, [today](const KeptPage& p) { return !Fresh(p.used, today); });
    if (f.pages.empty()) continue;
    kept_folders_[f.id] = std::move(f);
  }
  for (const auto& [k, s] : kept_) files += s.files.size();
  for (const auto& [k, f] : kept_folders_) files += f.pages.size();
  if (!kept_.empty() || !kept_folders_.empty()) {
    a_.Logf("{}: {} file(s) in {} site(s) and {} served folder(s), restored on each site's first request and each "
            "folder's mount",
            kKeptLabel, files, kept_.size(), kept_folders_.size());
  }
}

void KeptTokens::RestoreKeptFolder(const std::string& id) {
  std::optional<KeptFolder> rec;
  {
    std::lock_guard lk(mu_);
    auto it = kept_folders_.find(id);
    if (it == kept_folders_.end()) return;
    rec = std::move(it->second);
    kept_folders_.erase(it);
  }
  RestoreFolderPages(kKeptLabel, *rec);
  Signal(true);
}

int KeptTokens::RestoreFolderPages(std::string_view label, const KeptFolder& rec) {
  const std::optional<config::ServedFolder> entry = a_.rt->cfg->ServedFolderByName(rec.name);
  const bool mounted = a_.served_host && a_.mounts && a_.mounts->Mounted(rec.name) && entry &&
                       entry->ID == rec.id && pathrel::SamePath(entry->Path, rec.path);
  if (!mounted) {
    a_.Logf("{}: {} is not served as {} now; skipping it", label, rec.path, rec.name);
    return 0;
  }
  std::vector<pagetokens::PageToken> pages;
  for (const KeptPage& p : rec.pages) {
    auto day = ParseDay(p.used);
    if (!day) continue;
    pages.push_back(pagetokens::PageToken{p.path, p.token, p.prev, *day});
  }
  const int restored = a_.served_host->RestorePageTokens(rec.id, pages);
  a_.Logf("{}: {} of {} page(s) restored for served folder {}", label, restored, rec.pages.size(), rec.path);
  return restored;
}

std::vector<KeptFolder> KeptTokens::ServedFolderTokens(int64_t today) const {
  std::vector<KeptFolder> out;
  if (!a_.served_host) return out;
  std::vector<std::string> ids = a_.served_host->RootIDs();
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) {
    const std::optional<config::ServedFolder> entry = a_.rt->cfg->ServedFolderByID(id);
    if (!entry) continue;
    KeptFolder folder{.id = id, .name = entry->Name, .path = entry->Path};
    for (const pagetokens::PageToken& t : a_.served_host->PageTokens(id)) {
      if (today - t.Used > kKeptDays) continue;
      folder.pages.push_back(KeptPage{t.Rel, t.Token, t.Prev, DayString(t.Used)});
    }
    if (!folder.pages.empty()) out.push_back(std::move(folder));
  }
  return out;
}

bool KeptTokens::StillServed(const KeptFolder& rec) const {
  const std::optional<config::ServedFolder> entry = a_.rt->cfg->ServedFolderByID(rec.id);
  return entry && entry->Serving && entry->Name == rec.name && pathrel::SamePath(entry->Path, rec.path);
}

void KeptTokens::Signal(bool urgent) {
  std::lock_guard lk(sig_mu_);
  (urgent ? now_ : soon_) = true;
  cv_.notify_all();
}

void KeptTokens::Changed(bool urgent) { Signal(urgent); }

void KeptTokens::Run() {
  std::unique_lock lk(sig_mu_);
  // When the next write is due; none while nothing waits.
  constexpr auto kNone = std::chrono::steady_clock::time_point::max();
  auto timer = kNone;
  auto pending = [&] { return stop_ || now_ || soon_; };
  while (true) {
    if (timer != kNone) {
      cv_.wait_until(lk, timer, pending);
    } else {
      cv_.wait(lk, pending);
    }
    if (stop_) return;
    bool write = false;
    if (now_) {
      now_ = soon_ = false;
      write = true;
    } else if (soon_) {
      soon_ = false;
      if (timer == kNone) timer = std::chrono::steady_clock::now() + 500ms;
    }
    if (timer != kNone && std::chrono::steady_clock::now() >= timer) write = true;
    if (!write) continue;
    lk.unlock();
    auto st = Write();
    lk.lock();
    if (st) {
      timer = kNone;
    } else {
      a_.Logf("{}: could not write {}, trying again: {}", kKeptLabel, path_, st.error().message());
      timer = std::chrono::steady_clock::now() + 2s;
    }
  }
}

void KeptTokens::StopWriter() {
  {
    std::lock_guard lk(sig_mu_);
    stop_ = true;
    cv_.notify_all();
  }
  if (writer_.joinable()) writer_.join();
}

void KeptTokens::Finish(const std::vector<std::shared_ptr<Site>>& sites) {
  StopWriter();
  if (auto st = WriteSites(sites); !st) {
    a_.Logf("{}: could not write {} at quit: {}", kKeptLabel, path_, st.error().message());
  }
}

base::Status KeptTokens::Write() {
  std::vector<std::shared_ptr<Site>> sites;
  {
    std::lock_guard lk(a_.mu);
    sites = a_.sites;
  }
  return WriteSites(sites);
}

bool KeptTokens::StillMapped(const KeptSite& rec) {
  // An app's site stays kept while the app still owns its address.
  if (base::HasPrefix(rec.key, "app:")) {
    auto app = a_.apps ? a_.apps->Get(rec.key.substr(4)) : std::nullopt;
    return app && !app->address.empty() && base::EqualFold(app->address, rec.slug);
  }
  if (a_.rt->cfg->SiteSlug(rec.key) != rec.slug) return false;
  auto anchor = TrustedAnchor(a_, rec.anchor);
  if (!rec.trusted) return !anchor || *anchor == rec.anchor;
  return anchor && *anchor == rec.anchor;
}

base::Status KeptTokens::WriteSites(const std::vector<std::shared_ptr<Site>>& sites) {
  const int64_t today = Today();
  KeptRecord out;
  out.port = a_.rt->port.load();
  std::set<std::string> live;
  for (const auto& s : sites) {
    std::string key, slug, anchor;
    bool trusted;
    {
      std::lock_guard lk(a_.mu);
      key = s->key, slug = s->slug, anchor = s->anchor, trusted = s->trusted;
    }
    session::Snapshot snap = s->sessions->TakeSnapshot();
    KeptSite site{.key = key, .slug = slug, .anchor = anchor, .trusted = trusted};
    for (const auto& r : snap.registrations) {
      if (today - r.used > kKeptDays) continue;
      site.files.push_back(KeptFile{.path = r.path,
                                    .via = static_cast<int>(r.via),
                                    .token = r.token,
                                    .identity = platform::DirIdentity(r.path),
                                    .used = DayString(r.used)});
    }
    if (site.files.empty()) continue;
    for (const auto& g : snap.granted_roots) {
      site.granted_roots.push_back(g);
      if (std::string id = platform::DirIdentity(g); !id.empty()) site.grant_identities[g] = id;
    }
    live.insert(key);
    out.sites.push_back(std::move(site));
  }
  std::map<std::string, KeptSite> waiting;
  {
    std::lock_guard lk(mu_);
    waiting = kept_;
  }
  std::vector<std::string> dropped;
  for (auto& [key, rec] : waiting) {
    rec.files = FreshFiles(rec.files, today);
    if (live.contains(key) || rec.files.empty() || !StillMapped(rec)) {
      dropped.push_back(key);
      continue;
    }
    out.sites.push_back(rec);
  }
  std::map<std::string, KeptFolder> waiting_folders;
  {
    std::lock_guard lk(mu_);
    for (const auto& key : dropped) kept_.erase(key);
    for (auto& [key, rec] : kept_) rec.files = FreshFiles(rec.files, today);
    waiting_folders = kept_folders_;
  }
  out.folders = ServedFolderTokens(today);
  std::vector<std::string> dropped_folders;
  for (auto& [id, rec] : waiting_folders) {
    std::erase_if(rec.pages, [today](const KeptPage& p) { return !Fresh(p.used, today); });
    if (rec.pages.empty() || !StillServed(rec)) {
      dropped_folders.push_back(id);
      continue;
    }
    out.folders.push_back(std::move(rec));
  }
  {
    std::lock_guard lk(mu_);
    for (const auto& id : dropped_folders) kept_folders_.erase(id);
  }
  CapKeptFiles(out.sites, out.folders);
  return WritePrivateFile(path_, EncodeKept(out));
}

bool KeptTokens::NeedsTrustWarning(const Site& site, const std::string& path) {
  return flows::NeedsTrustWarning(a_, site.trusted, path);
}

int KeptTokens::RestoreFiles(Site& site, const KeptSite& rec) {
  int restored = 0;
  for (const KeptFile& f : rec.files) {
    if (!session::EqualOrUnder(f.path, site.anchor)) {
      a_.Logf("{}: {} is not inside {}; skipping it", kKeptLabel, f.path, site.anchor);
      continue;
    }
    if (!f.identity.empty() && platform::DirIdentity(f.path) != f.identity) {
      a_.Logf("{}: {} is not the same file now; skipping it", kKeptLabel, f.path);
      continue;
    }
    {
      std::lock_guard lk(a_.mu);
      auto other = LookupLocked(a_, f.path, nullptr);
      if (other && other.get() != &site) {
        a_.Logf("{}: {} is open at another address; skipping it", kKeptLabel, f.path);
        continue;
      }
    }
    auto r = site.sessions->RestoreRegistration(f.path, static_cast<session::Provenance>(f.via), f.token);
    if (!r) {
      a_.Logf("{}: could not restore {}: {}", kKeptLabel, f.path, r.error().message());
      continue;
    }
    restored++;
  }
  if (restored == 0) return 0;
  if (!rec.granted_roots.empty()) {
    for (const KeptFile& f : rec.files) {
      auto doc = site.sessions->LookupByPath(f.path);
      if (!doc || doc->Token() != f.token || !NeedsTrustWarning(site, f.path)) continue;
      a_.Logf("{}: {} has to be allowed again before its site reads outside its folder; its read grants are "
              "not restored",
              kKeptLabel, f.path);
      return restored;
    }
  }
  for (const std::string& root : rec.granted_roots) {
    auto real = fp::EvalSymlinks(root);
    if (!real || fp::Clean(*real) != root) continue;
    auto id = rec.grant_identities.find(root);
    if (id != rec.grant_identities.end() && platform::DirIdentity(root) != id->second) continue;
    if (auto st = site.sessions->GrantCanonicalRoot(root); !st) {
      a_.Logf("{}: could not grant {} again: {}", kKeptLabel, root, st.error().message());
    }
  }
  return restored;
}

void KeptTokens::RestoreUsedDays(Site& site, const KeptSite& rec) {
  for (const KeptFile& f : rec.files) {
    auto day = ParseDay(f.used);
    if (!day) continue;
    auto doc = site.sessions->LookupByPath(f.path);
    if (doc && doc->Token() == f.token) doc->SetUsedDay(*day);
  }
}

void KeptTokens::RestoreKept(Site& site) {
  std::optional<KeptSite> rec;
  {
    std::lock_guard lk(mu_);
    auto it = kept_.find(site.key);
    if (it == kept_.end()) return;
    rec = std::move(it->second);
    kept_.erase(it);
  }
  std::string slug;
  bool trusted;
  {
    std::lock_guard lk(a_.mu);
    slug = site.slug, trusted = site.trusted;
  }
  if (rec->slug != slug || (rec->trusted && !trusted)) {
    a_.Logf("{} for {} no longer matches its site; dropping it", kKeptLabel, rec->anchor);
    Signal(true);
    return;
  }
  int n = RestoreFiles(site, *rec);
  RestoreUsedDays(site, *rec);
  a_.Logf("{}: {} of {} file(s) restored for {}", kKeptLabel, n, rec->files.size(), rec->anchor);
  Signal(true);
}

std::shared_ptr<Site> KeptTokens::RestoreKeptSlug(const std::string& label) {
  std::lock_guard restore(restore_mu_);
  if (auto live = SiteBySlug(a_, label); live && !live->Closed()) return live;
  std::optional<KeptSite> rec;
  {
    std::lock_guard lk(mu_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->second.slug != label || it->second.trusted || base::HasPrefix(it->first, "app:")) continue;
      rec = std::move(it->second);
      kept_.erase(it);
      break;
    }
  }
  if (!rec) return nullptr;
  Signal(true);
  if (a_.rt->cfg->SiteSlug(rec->key) != label) {
    a_.Logf("{}: {} is no longer remembered under {}; skipping it", kKeptLabel, rec->key, label);
    return nullptr;
  }
  if (TrustedAnchor(a_, rec->anchor)) {
    a_.Logf("{}: {} is inside a trusted folder now; skipping it", kKeptLabel, rec->anchor);
    return nullptr;
  }
  auto site = BuildSite(a_, rec->anchor, rec->key, false);
  site->Arm();
  int n = RestoreFiles(*site, *rec);
  bool published = false;
  {
    std::lock_guard lk(a_.mu);
    if (n > 0 && !a_.stopping && !SiteBySlug(a_, label)) {
      PublishLocked(a_, site);
      published = true;
    }
  }
  if (!published) {
    site->Close();
    return nullptr;
  }
  RestoreUsedDays(*site, *rec);
  a_.Logf("{}: site restored for {} at http://{}", kKeptLabel, rec->anchor, site->host);
  return site;
}

std::string KeptTokens::KeptSlugFor(const std::string& path) const {
  std::lock_guard lk(mu_);
  const KeptSite* best = nullptr;
  for (const auto& [key, rec] : kept_) {
    if (rec.trusted || base::HasPrefix(key, "app:")) continue;
    if (key != rec.anchor) {
      if (session::SamePath(key, path)) return rec.slug;
      continue;
    }
    if (session::EqualOrUnder(path, rec.anchor) && (!best || rec.anchor.size() > best->anchor.size())) best = &rec;
  }
  return best ? best->slug : "";
}

bool KeptTokens::ForgetKeptGrantsWhere(
    const std::function<bool(const std::string& key, const std::string& root)>& drop) {
  bool changed;
  {
    std::lock_guard lk(mu_);
    changed = flows::ForgetKeptGrantsWhere(kept_, drop);
  }
  if (changed) Signal(true);
  return changed;
}

bool KeptTokens::ForgetKeptGrant(const std::string& id) {
  return ForgetKeptGrantsWhere([&](const std::string& key, const std::string& root) { return ReadAccessID(key, root) == id; });
}

bool KeptTokens::ForgetKeptGrants(const std::string& folder) {
  return ForgetKeptGrantsWhere(
      [&](const std::string&, const std::string& root) { return pathrel::SamePath(root, folder); });
}

std::vector<KeptSite> KeptTokens::Waiting() const {
  std::lock_guard lk(mu_);
  std::vector<KeptSite> out;
  for (const auto& [k, s] : kept_) out.push_back(s);
  return out;
}

}  // namespace fernwick::flows
