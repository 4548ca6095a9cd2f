// Making one site: its slug, its sessions, its document server and the
// hooks through which the server asks the program.
#include "core/program/sites/sites.h"

#include "core/apps/host/host.h"
#include "core/pages/live_sync/livesync.h"
#include "core/pages/server/server.h"
#include "core/pages/site/answers.h"
#include "core/program/app_state/kept_sites.h"
#include "core/program/offline_copies/core_offline.h"
#include "core/program/sites/ai_edit.h"
#include "core/program/sites/anchors.h"
#include "core/program/sites/document_asks.h"
#include "core/program/sites/document_export.h"
#include "core/program/sites/hidden_recalc.h"
#include "core/program/sites/origins.h"
#include "core/program/sites/page_open.h"
#include "core/program/sites/unsaved.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/opener/browser.h"
#include "core/trust/questions/registry.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::KeptSites;
using hoststate::Runtime;

namespace fp = base::filepath;
namespace session = server::session;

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

}  // namespace fernwick::flows
