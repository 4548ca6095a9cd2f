#include "core/program/offline_copies/core_offline.h"
#include "core/program/sites/sites.h"

#include "core/apps/host/host.h"
#include "core/pages/site/answers.h"
#include "core/program/sites/document_asks.h"
#include "core/program/app_state/kept_sites.h"
#include "core/program/sites/page_open.h"
#include "core/program/sites/tiers.h"

#include "core/shell/state/core_state.h"
#include "core/system/opener/browser.h"
#include "core/system/config/config.h"
#include "core/trust/questions/registry.h"
#include "core/program/sites/ai_edit.h"
#include "core/program/sites/hidden_recalc.h"
#include "core/program/sites/document_export.h"
#include "core/program/sites/origins.h"
#include "core/program/sites/unsaved.h"
#include "core/pages/live_sync/livesync.h"
#include "core/system/log/logger.h"
#include "core/system/platform/download_mark.h"
#include "core/system/platform/folder_identity.h"
#include "core/pages/server/server.h"
#include "core/pages/session/manager.h"
#include "core/pages/session/paths.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

#include <unordered_set>

namespace fernwick::flows {

using hoststate::App;
using hoststate::KeptSites;
using hoststate::Runtime;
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

  server::Hooks h;
  h.OfflineBoot = [&a](std::string_view page) { return mirror::OfflineBoot(a, page); };
  h.TrustedCovers = [&a](const std::string& p) { return TrustedCovers(a, p); };
  h.TrustedLive = [&a](const std::string& p) { return AnchorFor(a, p).second; };
  h.Route = [&a](const std::string& p) -> std::pair<std::string, bool> {
    if (!TrustedAnchor(a, p)) return {"", false};
    auto r = Route(a, p, session::ViaTrusted);
    if (!r) return {"", false};
    return {r->site->URL(r->rel), true};
  };
  h.Stranger = [&a](const std::string& p) { return Stranger(a, p); };
  h.StrangerRead = [&a](const std::string& p, const std::vector<std::string>& docs) {
    return a.document_asks && a.document_asks->SiteStrangerRead(p, docs);
  };
  h.GrantLapseGeneration = [&a]() -> std::optional<uint64_t> {
    if (!a.tiers) return std::nullopt;
    // While team-folders.json is missing, the settings' team-record mark
    // decides a scope: a change of it is a change of what was judged.
    const uint64_t judged = a.tiers->JudgedGeneration();
    return judged * 2 + (a.rt->cfg->TeamRecorded() ? 1 : 0);
  };
  h.GrantLapsed = [&a, trusted](const std::vector<std::string>& docs) {
    if (a.tiers) a.tiers->WatchJudged(docs);
    for (const std::string& d : docs)
      if (NeedsTrustWarning(a, trusted, d)) return true;
    return false;
  };
  h.Reveal = [&a](const std::string& p) { return a.rt->reveal ? a.rt->reveal(p) : browser::Reveal(p); };
  h.OpenFolder = [](const std::string& p) { return browser::OpenURL(p); };
  h.ExportDocument = [&a](const std::string& p) -> base::Status {
    TRY(ZipDocumentToDownloads(a, p));
    return {};
  };
  h.PageApp = [&a](const std::string& p, bool from_app_window) {
    return a.apps ? static_cast<server::AppOffer>(a.apps->PageAppOffer(p, from_app_window)) : server::AppOffer::kNone;
  };
  h.InstallApp = [&a](const std::string& p) -> base::Status {
    if (!a.apps) return std::unexpected(server::ActionRefusal("The app was removed. Install it again from this menu."));
    return a.apps->InstallPageApp(p);
  };
  h.NewDocument = [&a](const std::string& p, session::Provenance via, std::string_view markup) {
    return NewDocumentForPage(a, NewDocumentSites(a), p, via, markup);
  };
  h.OpenPath = [&a](const std::string& doc, const std::string& action, const std::string& asked) {
    return OpenForPage(a, doc, action, asked);
  };
  h.RetiredHelperAsked = [&a] { NoteRetiredHelperAsked(a); };
  h.AIEditFor = [&a](const std::string& p) { return AIEditFor(a, p); };
  h.AskAIEdit = [&a](const std::string& p) { AskAIEdit(a, p); };
  h.NoteAIEditResult = [&a](const std::string& p, const std::string& el, const std::string& tag,
                            const std::string& html) { NoteAIEditResult(a, p, el, tag, html); };
  h.Saved = [&a](const std::string& p, std::string_view bytes) { DocumentSaved(a, p, bytes); };
  h.AIEditFiles = [&a](const std::string& p) { return AIEditFiles(a, p); };
  h.AIEditEngines = [&a] { return AIEditEngines(a); };
  h.AIEditModels = [&a] { return a.rt->cfg->AIEditModels(); };
  h.AIEditEfforts = [&a] { return a.rt->cfg->AIEditEfforts(); };
  h.UnsavedReport = [&a](const std::string& p, const std::string& tab, int64_t seq, bool unsaved, bool frozen,
                         bool in_app) { NoteUnsavedReport(a, p, tab, seq, unsaved, frozen, in_app); };
  // A page load in a trusted folder counts as an open the person did not
  // start: recorded at most once a minute, never for a forgotten document.
  h.PageLoaded = [&a](const std::string& p) {
    if (a.rt->core && TrustedAnchor(a, p)) a.rt->core->NoteOpen(p, "trusted", false);
  };
  if (a.fill_agent_hooks) a.fill_agent_hooks(h);
  // A page that calls background services keeps its document out of the
  // live relay, as one bound to an agent session does.
  h.RelayBlockedDocument = [&a, blocked = std::move(h.RelayBlockedDocument)](const std::string& p) {
    return (blocked && blocked(p)) || (a.service_caller_active && a.service_caller_active(p));
  };
  // Under the desktop app the read question waits in the pending questions,
  // which the app shows and answers.
  if (a.shell) {
    h.Confirm = [&a](const base::Context& ctx, const server::Ask& q) -> base::Result<server::Reply> {
      if (!a.questions) return base::Fail("fernwick: no pending-question registry");
      return a.questions->Ask(ctx, q);
    };
  }
  if (a.fill_app_hooks) a.fill_app_hooks(h);
  if (app) {
    // An app's site offers no site routes, no trust prompts, and asks the
    // person nothing about reading.
    h.Route = nullptr;
    h.GrantLapsed = nullptr;
    h.GrantLapseGeneration = nullptr;
    h.PageLoaded = nullptr;
    h.StrangerRead = [](const std::string&, const std::vector<std::string>&) { return true; };
    h.Confirm = [](const base::Context&, const server::Ask& q) -> base::Result<server::Reply> {
      return server::Reply{"deny", q.id};
    };
    if (app->hooks) app->hooks(h);
  } else {
    if (a.page_call && a.page_events) {
      h.PageCall = [&a](const base::Context& ctx, const server::PageCallRef& ref, std::string_view body) {
        auto [status, answer] = a.page_call(ctx, ref, body);
        return server::CallAnswer{status, std::move(answer)};
      };
      h.PageEvents = [&a](const base::Context& ctx, const server::PageCallRef& ref, const server::FrameSender& send) {
        a.page_events(ctx, ref, send);
      };
    }
    if (a.service_call && a.service_events) {
      h.ServiceCall = [&a](const base::Context& ctx, const server::PageCallRef& ref, std::string_view body) {
        auto [status, answer] = a.service_call(ctx, ref, body);
        return server::CallAnswer{status, std::move(answer)};
      };
      h.ServiceEvents = [&a](const base::Context& ctx, const server::PageCallRef& ref,
                             const server::FrameSender& send) { a.service_events(ctx, ref, send); };
    }
    if (a.fill_trust_hooks) a.fill_trust_hooks(site->ctx, h);
  }
  site->srv->SetHooks(std::move(h));
  return site;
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
