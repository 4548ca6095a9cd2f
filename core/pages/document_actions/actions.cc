// Document actions: what a page may ask its host to do about its own
// document (show it, open its history folder, export it, make a new
// document from it, install or open it as an app), the "actions" member
// of the document meta that announces them, and the pace of new documents.
#include "core/pages/document_actions/actions.h"

#include <chrono>

#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/shared/page_call/replies.h"
#include "core/pages/site/answers.h"
#include "core/pages/site/asset_rules.h"
#include "core/history/versions/store.h"
#include "lib/base/strings.h"
#include "lib/http/json_answer.h"
#include "lib/http/multipart.h"
#include "lib/http/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::server::document_actions {

namespace {

constexpr int64_t kMaxNewDocumentBody = 50 << 20;
constexpr auto kNewDocumentPace = std::chrono::seconds(5);
constexpr auto kInstallWriteLimit = std::chrono::seconds(900);

json::Value PostAction(std::string path) {
  json::Object o;
  o.Set("post", json::Value(std::move(path)));
  return json::Value(std::move(o));
}

// Whether a "Content-Type" names JSON ("application/json" or "+json").
bool NamesJSON(std::string_view content_type) {
  auto mt = http::ParseMediaType(content_type);
  if (!mt) return false;
  return mt->type == "application/json" || mt->type.ends_with("+json");
}

// The refusal sentence of a hook's error: an ActionRefusal anywhere in its chain.
const base::Error* FindRefusal(const base::Error& err) { return err.Find(kActionRefusal); }

}  // namespace

Actions::Actions(const site::Site& site, StoredForm stored_form)
    : site_(site), stored_form_(std::move(stored_form)) {}

std::optional<json::Value> Actions::DocumentActions(const http::Request& r, const std::string& path) const {
  const std::string token = r.PathValue("token");
  const bool from_app = pagecall::FromAppWindow(r);
  AppOffer offer = site_.hooks().PageApp ? site_.hooks().PageApp(path, from_app) : AppOffer::kNone;
  const Hooks& h = site_.hooks();
  if (!h.Reveal && !h.OpenFolder && !h.ExportDocument && !h.NewDocument && !h.OpenPath && !h.PageCall &&
      !h.AgentOffered && !h.ServiceCall && offer == AppOffer::kNone)
    return std::nullopt;
  json::Object a;
  if (offer == AppOffer::kInstallApp && h.InstallApp) a.Set("installApp", PostAction("/_/install-app/" + token));
  if (offer == AppOffer::kInstallService && h.InstallApp)
    a.Set("installService", PostAction("/_/install-app/" + token));
  if (offer == AppOffer::kOpenApp && h.OpenApp) a.Set("openApp", PostAction("/_/open-app/" + token));
  if (h.Reveal) a.Set("reveal", PostAction("/_/reveal/" + token));
  if (h.OpenPath) a.Set("open", PostAction("/_/open/" + token));
  if (site_.OffersCommands() && !from_app) a.Set("commands", PostAction("/_/page-call/" + token));
  if (h.AgentOffered && h.AgentSend && !from_app) {
    auto [label, offered] = h.AgentOffered(path);
    if (offered) {
      json::Object agent;
      agent.Set("post", json::Value("/_/agent-send/" + token));
      if (!label.empty()) agent.Set("label", json::Value(label));
      a.Set("agent", json::Value(std::move(agent)));
    }
  }
  if (site_.OffersServices() && !from_app) a.Set("services", PostAction("/_/service-call/" + token));
  if (h.OpenFolder) a.Set("versions", PostAction("/_/versions-folder/" + token));
  if (h.ExportDocument) a.Set("export", PostAction("/_/export/" + token));
  if (h.NewDocument) a.Set("newDocument", PostAction("/_/new-document/" + token));
  return json::Value(std::move(a));
}

bool Actions::TakeNewDocumentTurn(std::chrono::steady_clock::time_point now) const {
  std::lock_guard lk(new_document_mu_);
  if (new_document_at_ != std::chrono::steady_clock::time_point{} && now - new_document_at_ < kNewDocumentPace)
    return false;
  new_document_at_ = now;
  return true;
}

void Actions::HandleReveal(http::ResponseWriter& w, http::Request& r) const {
  constexpr std::string_view kFailed = "Couldn't show the file.";
  auto doc = site_.ActionDocument(w, r);
  if (!doc) return;
  if (!site_.hooks().Reveal) return WriteActionReply(w, 404, kFailed);
  const std::string path = doc->Path();
  if (auto s = site_.hooks().Reveal(path); !s) {
    site_.Logf("Error revealing {}: {}", path, s.error().message());
    return WriteActionReply(w, 500, kFailed);
  }
  WriteActionReply(w, 200, "");
}

void Actions::HandleVersionsFolder(http::ResponseWriter& w, http::Request& r) const {
  constexpr std::string_view kFailed = "Couldn't open the versions folder.";
  auto doc = site_.ActionDocument(w, r);
  if (!doc) return;
  if (!site_.hooks().OpenFolder) return WriteActionReply(w, 404, kFailed);
  const std::string path = doc->Path();
  auto folder = [&]() -> base::Result<std::string> {
    if (!site_.version_store()) return base::Fail("server: no version store");
    std::lock_guard lk(*doc);
    std::string key = doc->HistoryKey();
    if (key.empty()) {
      auto bytes = site_.ReadRegisteredFile(path);
      bool minted = false;
      key = site_.EnsureHistoryKeyLocked(*doc, bytes ? *bytes : std::string(), &minted);
    }
    return site_.version_store()->Folder(key, path);
  }();
  base::Status opened = folder ? site_.hooks().OpenFolder(*folder) : base::Status(base::Fail(folder.error()));
  if (!opened) {
    site_.Logf("Error opening the versions folder for {}: {}", path, opened.error().message());
    return WriteActionReply(w, 500, kFailed);
  }
  WriteActionReply(w, 200, "");
}

void Actions::HandleExport(http::ResponseWriter& w, http::Request& r) const {
  constexpr std::string_view kFailed = "Couldn't export the document.";
  auto doc = site_.ActionDocument(w, r);
  if (!doc) return;
  if (!site_.hooks().ExportDocument) return WriteActionReply(w, 404, kFailed);
  const std::string path = doc->Path();
  if (auto s = site_.hooks().ExportDocument(path); !s) {
    site_.Logf("Error exporting {}: {}", path, s.error().message());
    return WriteActionReply(w, 500, kFailed);
  }
  WriteActionReply(w, 200, "");
}

void Actions::HandleNewDocument(http::ResponseWriter& w, http::Request& r) const {
  constexpr std::string_view kFailed = "Couldn't make a new document. Try again.";
  auto doc = site_.ActionDocument(w, r);
  if (!doc) return;
  if (!site_.hooks().NewDocument) return WriteActionReply(w, 404, kFailed);
  if (NamesJSON(r.header.Get("Content-Type"))) return WriteActionReply(w, 415, kFailed);
  r.LimitBody(kMaxNewDocumentBody);
  auto body = http::ReadAll(r.body());
  if (!body) {
    if (body.error().Is(base::kTooLarge)) return WriteActionReply(w, 413, "This document is too large to copy.");
    return WriteActionReply(w, 400, kFailed);
  }
  if (base::TrimSpace(*body).empty()) return WriteActionReply(w, 400, kFailed);
  std::string markup = htmlutil::StripBanner(htmlutil::StripToken(std::move(*body)));
  markup = stored_form_(r.host, std::move(markup));
  if (!htmlutil::HasHTMLTag(markup)) return WriteActionReply(w, 400, kFailed);
  markup = htmlutil::StripFernwickID(std::move(markup));
  if (!TakeNewDocumentTurn(std::chrono::steady_clock::now()))
    return WriteActionReply(w, 429, "Wait a few seconds, then try again.");
  auto href = site_.hooks().NewDocument(doc->Path(), site_.Sessions()->Via(doc->Path()), markup);
  if (!href) {
    if (const base::Error* refusal = FindRefusal(href.error())) return WriteActionReply(w, 403, refusal->message());
    site_.Logf("Error making a new document from {}: {}", doc->Path(), href.error().message());
    return WriteActionReply(w, 500, kFailed);
  }
  json::Object o;
  o.Set("ok", json::Value(true));
  o.Set("href", json::Value(*href));
  w.header().Set("Cache-Control", "no-store");
  (void)http::WriteJSON(w, 200, json::Value(std::move(o)));
}

void Actions::RunAppAction(http::ResponseWriter& w, http::Request& r,
                           const std::function<base::Status(const std::string&)>& hook,
                           std::string_view sentence) const {
  auto doc = site_.ActionDocument(w, r);
  if (!doc) return;
  if (!hook) return WriteActionReply(w, 404, sentence);
  const std::string path = doc->Path();
  if (auto s = hook(path); !s) {
    if (const base::Error* refusal = FindRefusal(s.error())) return WriteActionReply(w, 403, refusal->message());
    site_.Logf("App action for {} failed: {}", path, s.error().message());
    return WriteActionReply(w, 500, sentence);
  }
  WriteActionReply(w, 200, "");
}

void Actions::HandleInstallApp(http::ResponseWriter& w, http::Request& r) const {
  (void)w.SetWriteDeadline(std::chrono::steady_clock::now() + kInstallWriteLimit);
  RunAppAction(w, r, site_.hooks().InstallApp, "Couldn't install this HTML file as an app.");
}

void Actions::HandleOpenApp(http::ResponseWriter& w, http::Request& r) const {
  RunAppAction(w, r, site_.hooks().OpenApp, "Couldn't open the app.");
}


site::RouteHandlers Actions::Routes() const {
  return {
      {"POST /_/open/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleOpenPath(w, r); }},
      {"POST /_/reveal/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleReveal(w, r); }},
      {"POST /_/versions-folder/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleVersionsFolder(w, r); }},
      {"POST /_/export/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleExport(w, r); }},
      {"POST /_/new-document/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleNewDocument(w, r); }},
      {"POST /_/install-app/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleInstallApp(w, r); }},
      {"POST /_/open-app/{token}", [this](http::ResponseWriter& w, http::Request& r) { HandleOpenApp(w, r); }},
  };
}

}  // namespace fernwick::server::document_actions
