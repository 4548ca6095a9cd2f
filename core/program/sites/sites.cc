// The sites of the running program: their slugs, their table by path and by
// slug, the route of a document to its site and the sites of the trusted
// folders at start (site.cc makes each site).
#include "core/program/sites/sites.h"

#include <unordered_set>

#include "core/apps/host/host.h"
#include "core/pages/session/file.h"
#include "core/program/app_state/kept_sites.h"
#include "core/system/config/config.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::KeptSites;
using hoststate::SaveConfig;

namespace fp = base::filepath;
namespace session = server::session;

void NoteRetiredHelperAsked(App& a) {
  if (a.rt->cfg->RetiredProgramUsed()) return;
  a.rt->cfg->SetRetiredProgramUsed();
  SaveConfig(a, "a retired helper was asked for");
}

namespace {

// The slug-taken test of the settings record: an installed app's address.
void InstallSlugTaken(App& a) {
  a.rt->cfg->SetSlugTaken([&a](const std::string& slug) { return AppAddressTaken(a, slug); });
}

}  // namespace

bool AppAddressTaken(App& a, const std::string& slug) {
  if (slug.empty() || !a.apps) return false;
  const auto& store = a.apps->stores().apps;
  return store && store->AddressTaken(slug);
}

std::string SlugForLocked(App& a, const std::string& key) {
  InstallSlugTaken(a);
  std::string slug = a.rt->cfg->SiteSlug(key);
  if (!slug.empty()) return slug;
  return a.rt->cfg->AllocateSiteSlug(key);
}

std::string WordSlugForLocked(App& a, const std::string& key) {
  InstallSlugTaken(a);
  std::string slug = a.rt->cfg->SiteSlug(key);
  if (!slug.empty()) return slug;
  slug = a.rt->cfg->AllocateWordSlug(nullptr, nullptr);
  if (!slug.empty()) a.rt->cfg->RememberSiteSlug(key, slug);
  return slug;
}

PageSites NewDocumentSites(App& a) {
  PageSites s;
  // A page on the site of a folder outside the trusted folders.
  s.loose_folder_site = [&a](const std::string& page) {
    std::lock_guard lk(a.mu);
    std::shared_ptr<Site> site = LookupLocked(a, page, nullptr);
    return site && !site->Closed() && site->IsFolderSite() && !site->trusted && !site->IsAppSite();
  };
  s.serve = [&a](const std::string& path, session::Provenance via) -> std::optional<std::string> {
    auto routed = Route(a, path, via);
    if (!routed || !routed->site) return std::nullopt;
    return routed->site->URL(routed->rel);
  };
  return s;
}

std::shared_ptr<Site> LookupLocked(App& a, const std::string& path, std::string* rel) {
  std::shared_ptr<Site> first;
  std::shared_ptr<session::File> first_file;
  for (const auto& s : a.sites) {
    auto f = s->sessions->LookupByPath(path);
    if (!f) continue;
    if (s->IsAppSite()) {
      if (rel) *rel = f->Rel();
      return s;
    }
    if (!first) first = s, first_file = f;
  }
  if (first && rel) *rel = first_file->Rel();
  return first;
}

std::shared_ptr<Site> SiteForLocked(App& a, const std::string& path, bool own_origin) {
  if (own_origin) {
    for (const auto& s : a.sites) {
      if (s->key == path) return s;
    }
    return nullptr;
  }
  auto anchor = TrustedAnchor(a, path);
  if (!anchor) {
    // The folder site of an opened document whose read root holds path.
    std::shared_ptr<Site> best;
    size_t best_len = 0;
    for (const auto& s : a.sites) {
      if (!s->IsFolderSite()) continue;
      auto root = s->sessions->AssetRoot(path);
      if (!root.found || !root.opened) continue;
      if (!best || root.root.size() > best_len || (root.root.size() == best_len && s->slug < best->slug)) {
        best = s;
        best_len = root.root.size();
      }
    }
    return best;
  }
  for (const auto& s : a.sites) {
    if (s->IsFolderSite() && s->anchor == *anchor) return s;
  }
  return nullptr;
}

std::optional<std::string> RegisterLocked(App& a, Site& site, const std::string& path, session::Provenance via) {
  auto f = site.sessions->Register(path, via);
  if (!f) {
    a.Logf("Error registering file: {}", f.error().message());
    return std::nullopt;
  }
  return (*f)->Rel();
}

void PublishLocked(App& a, const std::shared_ptr<Site>& site) {
  a.sites.push_back(site);
  std::unique_lock lk(a.host_mu);
  a.by_slug[site->slug] = site;
}

void RemoveSiteLocked(App& a, const std::shared_ptr<Site>& site) {
  std::erase(a.sites, site);
  std::unique_lock hl(a.host_mu);
  if (auto it = a.by_slug.find(site->slug); it != a.by_slug.end() && it->second == site) a.by_slug.erase(it);
}

std::shared_ptr<Site> SiteBySlug(App& a, const std::string& slug) {
  std::shared_lock lk(a.host_mu);
  auto it = a.by_slug.find(slug);
  return it == a.by_slug.end() ? nullptr : it->second;
}

std::optional<Routed> Route(App& a, const std::string& path, session::Provenance via) {
  bool own = OwnOrigin(a, path);
  {
    std::shared_ptr<Site> existing;
    {
      std::lock_guard lk(a.mu);
      existing = SiteForLocked(a, path, own);
    }
    if (existing && !existing->Closed()) existing->Arm();
  }
  auto existing_route = [&](std::unique_lock<std::mutex>&) -> std::optional<Routed> {
    std::string rel;
    if (auto s = LookupLocked(a, path, &rel)) {
      auto r = RegisterLocked(a, *s, path, via);
      a.Logf("File already open, re-launching window: {}", path);
      if (!r) return Routed{nullptr, ""};
      return Routed{s, *r};
    }
    if (auto s = SiteForLocked(a, path, own)) {
      auto r = RegisterLocked(a, *s, path, via);
      if (!r) return Routed{nullptr, ""};
      return Routed{s, *r};
    }
    return std::nullopt;
  };
  {
    std::unique_lock lk(a.mu);
    if (a.stopping) return std::nullopt;
    if (auto r = existing_route(lk)) {
      if (!r->site) return std::nullopt;
      return r;
    }
  }

  auto [anchor, trusted] = AnchorFor(a, path);
  // A site kept from the last run comes back under its old address.
  if (KeptSites* kept = a.kept_sites.load(); kept && !trusted) {
    if (std::string slug = kept->KeptSlugFor(path); !slug.empty()) {
      if (auto restored = kept->RestoreKeptSlug(slug)) {
        std::unique_lock lk(a.mu);
        if (a.stopping) return std::nullopt;
        if (auto rel = RegisterLocked(a, *restored, path, via)) return Routed{restored, *rel};
      }
    }
  }
  std::string key;
  if (own) {
    anchor = fp::Dir(path);
    trusted = false;
    key = path;
  } else {
    key = anchor == a.rt->home ? path : anchor;
  }
  auto site = BuildSite(a, anchor, key, trusted);
  site->Arm();

  std::unique_lock lk(a.mu);
  auto discard = [&] {
    // A concurrent build of the same key may have reused this fresh slug and
    // won: its published site keeps the slug.
    bool published = false;
    {
      std::shared_lock hl(a.host_mu);
      auto it = a.by_slug.find(site->slug);
      published = it != a.by_slug.end() && it->second != site && !it->second->Closed();
    }
    if (site->fresh_slug && !published) a.rt->cfg->DropSiteSlug(site->key);
    site->Close();
  };
  if (a.stopping) {
    discard();
    return std::nullopt;
  }
  if (auto r = existing_route(lk)) {
    discard();
    if (!r->site) return std::nullopt;
    return r;
  }
  auto rel = RegisterLocked(a, *site, path, via);
  if (!rel) {
    discard();
    return std::nullopt;
  }
  PublishLocked(a, site);
  SaveConfig(a, "publishing " + site->slug);
  lk.unlock();
  a.Logf("Site started for {} at http://{}", site->anchor, site->host);
  return Routed{site, *rel};
}

namespace {

// ASCII lower-case, or nothing when text has other bytes.
std::optional<std::string> AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Which trusted folders may lie inside another one. Most have no trusted
// folder above them; knowing that from one look per parent folder spares
// the full anchor search, which walks every trusted folder.
class NestedFolders {
 public:
  explicit NestedFolders(const std::vector<config::TrustedFolder>& list) {
    for (const auto& tf : list) {
      auto key = AsciiLower(fp::Clean(tf.Path));
      if (key) {
        keys_.insert(*key);
      } else {
        unusual_ = true;  // compared only by the full search
      }
    }
  }
  // False only when no other trusted folder can contain path.
  bool MayBeNested(const std::string& path) const {
    if (unusual_) return true;
    auto key = AsciiLower(fp::Clean(path));
    if (!key) return true;
    for (std::string dir = fp::Dir(*key); !dir.empty(); dir = fp::Dir(dir)) {
      if (keys_.count(dir)) return true;
      if (dir == "/" || dir == ".") break;
    }
    return false;
  }

 private:
  std::unordered_set<std::string> keys_;
  bool unusual_ = false;
};

}  // namespace

void StartSites(App& a) {
  // Saved once for all of them: a save per site (each synced twice) would
  // keep every held request waiting.
  a.rt->cfg->HoldSaves();
  bool fresh_slugs = false;
  const std::vector<config::TrustedFolder> folders = a.rt->cfg->TrustedFolderList();
  const NestedFolders nested(folders);
  for (const config::TrustedFolder& tf : folders) {
    if (auto served = a.rt->cfg->ServedFolderForPath(tf.Path); served && served->Serving) {
      a.Logf("Trusted folder {} is served at http://{}.{}:{}; it has no separate site", tf.Path, served->Name,
             kDashboardHost, a.rt->port.load());
      continue;
    }
    if (!base::IsDir(tf.Path)) {
      a.Logf("Trusted folder {} is missing; its address answers with a recovery page", tf.Path);
      continue;
    }
    if (!StillSameFolder(a, tf)) {
      a.Logf("Trusted folder {} failed its identity check; its address answers with a recovery page", tf.Path);
      continue;
    }
    auto anchor = nested.MayBeNested(tf.Path) ? TrustedAnchor(a, tf.Path) : std::optional<std::string>(tf.Path);
    if (anchor && *anchor != tf.Path) {
      a.Logf("Trusted folder {} is covered by {}; its remembered origin uses navigation recovery", tf.Path, *anchor);
      continue;
    }
    auto site = BuildSite(a, tf.Path, tf.Path, true);
    {
      std::lock_guard lk(a.mu);
      PublishLocked(a, site);
    }
    fresh_slugs |= site->fresh_slug;
    a.Logf("Trusted folder {} at http://{}", tf.Path, site->host);
  }
  // A save owed from the hold is written now; with new slugs given out, by
  // the one save below. A start that changed nothing writes nothing.
  if (auto st = a.rt->cfg->ReleaseSaves(!fresh_slugs); !st) {
    a.Logf("Could not save config after {}: {}", "starting sites", st.error().message());
  }
  if (fresh_slugs) SaveConfig(a, "starting the sites of trusted folders");
}

}  // namespace fernwick::flows
