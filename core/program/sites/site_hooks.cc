#include "core/program/sites/site_hooks.h"

#include "core/apps/host/host.h"
#include "core/pages/site/answers.h"
#include "core/program/offline_copies/core_offline.h"
#include "core/program/sites/ai_edit.h"
#include "core/program/sites/document_asks.h"
#include "core/program/sites/document_export.h"
#include "core/program/sites/page_open.h"
#include "core/program/sites/sites.h"
#include "core/program/sites/tiers.h"
#include "core/program/sites/unsaved.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/opener/browser.h"
#include "core/trust/questions/registry.h"

namespace fernwick::flows {

using hoststate::App;

namespace session = server::session;

server::Hooks SiteHooks(App& a, const base::Context& site_ctx, bool trusted, const AppSiteShape* app) {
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
    if (a.fill_trust_hooks) a.fill_trust_hooks(site_ctx, h);
  }
  return h;
}

}  // namespace fernwick::flows
