// Document actions: what a page may ask its host to do about its own
// document (show it, open its history folder, export it, make a new
// document from it, install or open it as an app), the "actions" member
// of the document meta that announces them, and the pace of new documents.
#include <chrono>

#include "core/htmlutil/banner.h"
#include "core/htmlutil/start_tag.h"
#include "core/pagecall/replies.h"
#include "core/server/site/answers.h"
#include "core/server/site/asset_rules.h"
#include "core/server/runtime_assets.h"
#include "core/server/server.h"
#include "core/versions/store.h"
#include "lib/base/strings.h"
#include "lib/http/json_answer.h"
#include "lib/http/multipart.h"
#include "lib/http/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::server {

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

base::Error ActionRefusal(std::string message) { return base::Error(std::move(message), kActionRefusal); }

void WriteActionReply(http::ResponseWriter& w, int status, std::string_view message) {
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  if (message.empty()) {
    (void)w.Write("{\"ok\":true}");
    return;
  }
  json::WriteOptions opts;
  opts.trailing_newline = false;
  opts.escape_html = false;
  std::string text = json::Write(json::Value(message), opts).value_or("\"\"");
  (void)w.Write("{\"ok\":false,\"message\":" + text + "}");
}

std::optional<json::Value> Server::DocumentActions(const http::Request& r, const std::string& path) const {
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
  if (OffersCommands() && !from_app) a.Set("commands", PostAction("/_/page-call/" + token));
  if (h.AgentOffered && h.AgentSend && !from_app) {
    auto [label, offered] = h.AgentOffered(path);
    if (offered) {
      json::Object agent;
      agent.Set("post", json::Value("/_/agent-send/" + token));
      if (!label.empty()) agent.Set("label", json::Value(label));
      a.Set("agent", json::Value(std::move(agent)));
    }
  }
  if (OffersServices() && !from_app) a.Set("services", PostAction("/_/service-call/" + token));
  if (h.OpenFolder) a.Set("versions", PostAction("/_/versions-folder/" + token));
  if (h.ExportDocument) a.Set("export", PostAction("/_/export/" + token));
  if (h.NewDocument) a.Set("newDocument", PostAction("/_/new-document/" + token));
  return json::Value(std::move(a));
}

std::shared_ptr<session::File> Server::ActionDocument(http::ResponseWriter& w, http::Request& r) const {
  if (site_.IsHiddenRecalcRequest(r)) {
    WriteReadAccessRefusal(w);
    return nullptr;
  }
  auto doc = site_.LookupSession(w, r);
  if (!doc) return nullptr;
  if (TrustedWriteRevoked(*doc)) {
    WriteError(w, 401, "invalid token");
    return nullptr;
  }
  return doc;
}

bool Server::TakeNewDocumentTurn(std::chrono::steady_clock::time_point now) const {
  std::lock_guard lk(new_document_mu_);
  if (new_document_at_ != std::chrono::steady_clock::time_point{} && now - new_document_at_ < kNewDocumentPace)
    return false;
  new_document_at_ = now;
  return true;
}

void Server::HandleReveal(http::ResponseWriter& w, http::Request& r) const {
  constexpr std::string_view kFailed = "Couldn't show the file.";
  auto doc = ActionDocument(w, r);
  if (!doc) return;
  if (!site_.hooks().Reveal) return WriteActionReply(w, 404, kFailed);
  const std::string path = doc->Path();
  if (auto s = site_.hooks().Reveal(path); !s) {
    Logf("Error revealing {}: {}", path, s.error().message());
    return WriteActionReply(w, 500, kFailed);
  }
  WriteActionReply(w, 200, "");
}

void Server::HandleVersionsFolder(http::ResponseWriter& w, http::Request& r) const {
  constexpr std::string_view kFailed = "Couldn't open the versions folder.";
  auto doc = ActionDocument(w, r);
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
      key = EnsureHistoryKeyLocked(*doc, bytes ? *bytes : std::string(), &minted);
    }
    return site_.version_store()->Folder(key, path);
  }();
  base::Status opened = folder ? site_.hooks().OpenFolder(*folder) : base::Status(base::Fail(folder.error()));
  if (!opened) {
    Logf("Error opening the versions folder for {}: {}", path, opened.error().message());
    return WriteActionReply(w, 500, kFailed);
  }
  WriteActionReply(w, 200, "");
}

void Server::HandleExport(http::ResponseWriter& w, http::Request& r) const {
  constexpr std::string_view kFailed = "Couldn't export the document.";
  auto doc = ActionDocument(w, r);
  if (!doc) return;
  if (!site_.hooks().ExportDocument) return WriteActionReply(w, 404, kFailed);
  const std::string path = doc->Path();
  if (auto s = site_.hooks().ExportDocument(path); !s) {
    Logf("Error exporting {}: {}", path, s.error().message());
    return WriteActionReply(w, 500, kFailed);
  }
  WriteActionReply(w, 200, "");
}

void Server::HandleNewDocument(http::ResponseWriter& w, http::Request& r) const {
  constexpr std::string_view kFailed = "Couldn't make a new document. Try again.";
  auto doc = ActionDocument(w, r);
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
  markup = CanonicalForWriteWithDir(r.host, site_.InternalDir(), std::move(markup));
  if (!htmlutil::HasHTMLTag(markup)) return WriteActionReply(w, 400, kFailed);
  markup = htmlutil::StripFernwickID(std::move(markup));
  if (!TakeNewDocumentTurn(std::chrono::steady_clock::now()))
    return WriteActionReply(w, 429, "Wait a few seconds, then try again.");
  auto href = site_.hooks().NewDocument(doc->Path(), site_.Sessions()->Via(doc->Path()), markup);
  if (!href) {
    if (const base::Error* refusal = FindRefusal(href.error())) return WriteActionReply(w, 403, refusal->message());
    Logf("Error making a new document from {}: {}", doc->Path(), href.error().message());
    return WriteActionReply(w, 500, kFailed);
  }
  json::Object o;
  o.Set("ok", json::Value(true));
  o.Set("href", json::Value(*href));
  w.header().Set("Cache-Control", "no-store");
  (void)http::WriteJSON(w, 200, json::Value(std::move(o)));
}

void Server::RunAppAction(http::ResponseWriter& w, http::Request& r,
                          const std::function<base::Status(const std::string&)>& hook,
                          std::string_view sentence) const {
  auto doc = ActionDocument(w, r);
  if (!doc) return;
  if (!hook) return WriteActionReply(w, 404, sentence);
  const std::string path = doc->Path();
  if (auto s = hook(path); !s) {
    if (const base::Error* refusal = FindRefusal(s.error())) return WriteActionReply(w, 403, refusal->message());
    Logf("App action for {} failed: {}", path, s.error().message());
    return WriteActionReply(w, 500, sentence);
  }
  WriteActionReply(w, 200, "");
}

void Server::HandleInstallApp(http::ResponseWriter& w, http::Request& r) const {
  (void)w.SetWriteDeadline(std::chrono::steady_clock::now() + kInstallWriteLimit);
  RunAppAction(w, r, site_.hooks().InstallApp, "Couldn't install this HTML file as an app.");
}

void Server::HandleOpenApp(http::ResponseWriter& w, http::Request& r) const {
  RunAppAction(w, r, site_.hooks().OpenApp, "Couldn't open the app.");
}

}  // namespace fernwick::server
