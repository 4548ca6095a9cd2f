#include "core/served/front/front.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/served/page_tokens/rel_paths.h"
#include "core/served/storage/paths.h"
#include "core/served/answers/answers.h"
#include "core/served/answers/data_query.h"
#include "core/served/front/page_routes.h"
#include "core/carried/app_scripts/script_route.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::servedfront {
namespace {

using pagetokens::SingleSegmentTail;

constexpr std::string_view kSyncWorker = "src/main/assets/sync-worker.js";
constexpr std::string_view kSyncDataWorker = "src/main/assets/sync-data-worker.js";
// A path-value name no router pattern can hold: the alias host's slot.
constexpr std::string_view kAliasKey = "servedfront alias host";

bool IsRead(std::string_view m) { return m == "GET" || m == "HEAD"; }

// P is exactly base, or base + "/", when slash is allowed.
bool Exactly(std::string_view p, std::string_view base, bool slash) {
  return p == base || (slash && p.size() == base.size() + 1 && p.starts_with(base) && p.back() == '/');
}

// P begins prefix with a non-empty tail.
bool Tail(std::string_view p, std::string_view prefix) { return p.size() > prefix.size() && p.starts_with(prefix); }

// "/tailwindcss/<name>.css" with a name of one line.
bool StylesheetPath(std::string_view e) {
  constexpr std::string_view kPrefix = "/tailwindcss/", kSuffix = ".css";
  return e.size() > kPrefix.size() + kSuffix.size() && e.starts_with(kPrefix) && e.ends_with(kSuffix) &&
         e.find('\n') == std::string_view::npos;
}

// The answer of a route this build does not carry yet.
void NotBuiltYet(http::ResponseWriter& w, const http::Request& r, std::string_view route) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  SendText(w, r, 501, fmt::format("Not built yet: {}", route));
}

}  // namespace

std::string FramePolicy(std::string_view dashboard) {
  if (dashboard.empty()) return "frame-ancestors 'self'";
  std::string policy = fmt::format("frame-ancestors 'self' {}", dashboard);
  if (auto u = http::Parse(dashboard); u && !u->Port().empty()) policy += " http://*.localhost:" + u->Port();
  return policy;
}

bool PageLoad(const http::Request& r) {
  if (r.method != "GET") return false;
  const std::string dest = r.header.Get("Sec-Fetch-Dest");
  return dest.empty() || dest == "document";
}

bool HasDataQuery(std::string_view query) {
  while (true) {
    const size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    if (auto key = http::QueryUnescape(part.substr(0, part.find('='))); key && *key == "data") return true;
    if (amp == std::string_view::npos) return false;
    query.remove_prefix(amp + 1);
  }
}

void WithAliasHost(http::Request& r, std::string_view host) { r.SetPathValue(kAliasKey, base::ToLower(host)); }

std::string AliasHost(const http::Request& r) { return r.PathValue(kAliasKey); }

base::Result<std::shared_ptr<RootServer>> RootServer::NewRootServer(std::string root_id, const std::string& path,
                                                                    std::string public_host, const FrontConfig& cfg) {
  if (cfg.assets == nullptr) return base::Fail("servedfront: no product assets");
  std::shared_ptr<RootServer> f(new RootServer());
  f->cfg_ = cfg;
  auto table = wispruntime::LoadTable(cfg.assets->runtime());
  if (!table) return base::Fail(table.error());
  f->releases_ = std::move(*table);
  f->registry_ = std::make_shared<const served::ConsentRegistry>(path, cfg.consent);
  f->base_dir_ = f->registry_->base_real().empty() ? path : f->registry_->base_real();
  auto worker = cfg.assets->ReadFile(kSyncWorker);
  if (!worker) return base::Fail(worker.error());
  auto data_worker = cfg.assets->ReadFile(kSyncDataWorker);
  if (!data_worker) return base::Fail(data_worker.error());
  f->sync_worker_ = std::string(*worker);
  f->sync_data_worker_ = std::string(*data_worker);
  f->frame_policy_ = FramePolicy(cfg.dashboard);
  f->id_ = std::move(root_id);
  f->public_host_ = std::move(public_host);
  f->own_policy_.host = base::ToLower(f->public_host_);
  f->own_policy_.origin = "http://" + f->own_policy_.host;
  f->files_ = std::make_shared<filewatch::KeptFiles>(f->base_dir_);
  f->tokens_ = std::make_shared<pagetokens::PageTokenStore>(f->base_dir_, cfg.pageTokensChanged);
  if (cfg.compileTailwind) f->stylesheets_ = std::make_shared<Stylesheets>(f->base_dir_, cfg.compileTailwind);
  if (cfg.service) f->InitServiceProxy();
  return f;
}

http::Handler RootServer::AsHandler() {
  return [self = shared_from_this()](http::ResponseWriter& w, http::Request& r) { self->ServeHTTP(w, r); };
}

OriginPolicy RootServer::Policy(const http::Request& r) const {
  std::string host = AliasHost(r);
  if (host.empty()) return own_policy_;
  return OriginPolicy{host, "http://" + host};
}

void RootServer::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  w.header().Set("Content-Security-Policy", frame_policy_);
  OriginPolicy alias;
  const OriginPolicy* policy = &own_policy_;
  if (std::string host = AliasHost(r); !host.empty()) {
    alias = OriginPolicy{host, "http://" + host};
    policy = &alias;
  }
  // The offline routes judge their requests themselves (the scripts are
  // for any request, the rest same-origin only); the folder's host must
  // still be the one asked.
  if (cfg_.offline && base::HasPrefix(r.path(), "/_/offline/") && policy->HostAllowed(r.host) &&
      cfg_.offline(w, r, policy->host)) {
    return;
  }
  GateResult g = GateFor(w, r, *policy, FromService(r));
  if (!g.ok) return;
  if (cfg_.service && !cfg_.service->detached()) {
    auto [forward, doc] = ForwardsToService(r, g.path, g.system);
    if (forward && ForwardToService(w, r, doc)) return;
  }
  if (g.path == "/" && !g.system && cfg_.workspaceEntry && PageLoad(r)) {
    const std::string target = cfg_.workspaceEntry(id_);
    if (!target.empty()) {
      w.header().Set("Cache-Control", "no-store");
      http::Redirect(w, r, target, 302);
      return;
    }
  }
  Route(w, r, g.path, g.system);
}

void RootServer::Route(http::ResponseWriter& w, http::Request& r, const std::string& p, bool s) {
  static const RE2 kDataDocument(R"(^/api/(.+)\.(html|fernwick)$)");
  const std::string e = r.url.EscapedPath();
  const bool read = IsRead(r.method);
  const bool post = r.method == "POST";
  const bool get = r.method == "GET";
  auto later = [&](std::string_view route) { NotBuiltYet(w, r, route); };
  auto answer = [&](base::Status st) {
    if (!st) ServeError(w, r, st.error());
  };
  std::string e_trimmed = e;
  if (e_trimmed.size() > 1 && e_trimmed.ends_with('/')) e_trimmed.pop_back();

  if (s && live_ && (p == "/wire/subscribe" || p == "/wire/send" || p.starts_with("/wire/runs/")) &&
      live_->ServeWire(w, r))
    return;
  if (s) {
    if (read && (p == "/data-loss" || Tail(p, "/data-loss/")))
      return answer(ServeDataLossGet(w, r, p == "/data-loss" ? "" : p.substr(11)));
    if (post && p == "/unsaved") return ServeUnsavedReport(*this, w, r, "");
    if (post) {
      if (auto token = SingleSegmentTail(p, "/unsaved/")) return ServeUnsavedReport(*this, w, r, *token);
    }
    if (post && (p == "/data-loss" || Tail(p, "/data-loss/")))
      return answer(ServeDataLossPost(w, r, p == "/data-loss" ? "" : p.substr(11)));
    if (read && Tail(p, "/versions/")) return answer(ServeVersions(w, r, std::string_view(p).substr(10)));
    if (read && Tail(p, "/version/")) return answer(ServeVersion(w, r, std::string_view(p).substr(9)));
    if (post && Tail(p, "/restore/")) return answer(ServeRestore(w, r, std::string_view(p).substr(9)));
    if (post || read) {
      std::string doc, ext;
      if (RE2::FullMatch(p, kDataDocument, &doc, &ext) || Exactly(p, "/api", true)) {
        const std::string name = doc.empty() ? std::string("index.html") : doc + "." + ext;
        return answer(post ? ServeAPIWrite(w, r, name) : ServeAPIGet(w, r, name));
      }
    }
    if (post && Exactly(p, "/upload", true)) return answer(ServeUpload(*this, w, r, ""));
    if (post && Exactly(p, "/install-app", true)) return ServeAppAction(*this, w, r, true, "");
    if (post && Exactly(p, "/open-app", true)) return ServeAppAction(*this, w, r, false, "");
    if (post) {
      if (auto t = SingleSegmentTail(p, "/upload/")) return answer(ServeUpload(*this, w, r, *t));
      if (auto t = SingleSegmentTail(p, "/install-app/")) return ServeAppAction(*this, w, r, true, *t);
      if (auto t = SingleSegmentTail(p, "/open-app/")) return ServeAppAction(*this, w, r, false, *t);
      if (auto t = SingleSegmentTail(p, "/open/")) return ServeOpenPath(*this, w, r, *t);
      if (auto t = SingleSegmentTail(p, "/service-call/")) return ServeCall(*this, w, r, *t, true);
    }
    if (get) {
      if (auto t = SingleSegmentTail(p, "/service-events/")) return ServeEvents(*this, w, r, *t, true);
    }
    if (post) {
      if (auto t = SingleSegmentTail(p, "/page-call/")) return ServeCall(*this, w, r, *t, false);
    }
    if (post) {
      if (auto t = SingleSegmentTail(p, "/agent-send/")) return ServeAgentSend(*this, w, r, *t);
    }
    if (get) {
      if (auto t = SingleSegmentTail(p, "/page-events/")) return ServeEvents(*this, w, r, *t, false);
    }
    if (post) {
      for (std::string_view action : {"/reveal", "/versions-folder", "/export", "/code-editor", "/duplicate"}) {
        if (Exactly(p, action, true)) return ServeDocumentAction(*this, w, r, "");
        if (auto t = SingleSegmentTail(p, std::string(action) + "/")) return ServeDocumentAction(*this, w, r, *t);
      }
    }
    if (read && Tail(e, "/_/sync/theirs/")) return answer(ServeTheirs(w, r));
    if (read && Tail(e, "/_/uploads/")) return answer(ServeUploadFile(*this, w, r));
    if (read && p == "/meta") return answer(ServeMeta(w, r, ""));
    if (read) {
      if (auto token = SingleSegmentTail(p, "/meta/")) return answer(ServeMeta(w, r, *token));
    }
    if (read && p == "/blockeditor-state") return answer(ServePageState(*this, w, r, ""));
    if (read) {
      if (auto t = SingleSegmentTail(p, "/blockeditor-state/")) return answer(ServePageState(*this, w, r, *t));
    }
    if (read && p == "/sync/worker.js") return ServeWorkerScript(w, r, sync_worker_);
    if (read && p == "/sync/data-worker.js") return ServeWorkerScript(w, r, sync_data_worker_);
  }
  if (read && (p == "/sync" || p == "/live-sync/stream")) {
    if (!live_) return later("live sync");
    return live_->ServeLiveStream(w, r);
  }
  if (post && (p == "/sync" || p == "/live-sync/save")) {
    if (!live_) return later("live sync");
    return answer(live_->ServeRelay(w, r, p));
  }
  if (post && p == "/save") return answer(ServeSave(w, r, ""));
  if (s && post) {
    if (auto token = SingleSegmentTail(p, "/save/")) return answer(ServeSave(w, r, *token));
  }
  if (read) {
    for (std::string_view name : {"favicon.ico", "favicon.svg", "favicon.png"})
      if (e_trimmed.starts_with('/') && std::string_view(e_trimmed).substr(1) == name)
        return answer(ServeFavicon(w, r, name));
    if (TemplateFilename(e)) return answer(ServeTemplate(w, r, e));
  }
  if (s && read && e.starts_with("/_/wispjs/")) return answer(ServeRuntimeAsset(w, r));
  if (s && read && e.starts_with("/_/appscript/")) return pageapps::ServeCachedScript(w, r, internal_dir_);
  if (read && StylesheetPath(e)) {
    if (!stylesheets_) return later("utility stylesheets");
    Stylesheets::Answer a = stylesheets_->Serve(e);
    w.header().Set("Content-Type", "text/css; charset=utf-8");
    if (!a.etag.empty()) w.header().Set("ETag", a.etag);
    if (a.kept) return SendKeptBytes(w, r, a.status, *a.kept, a.kept);
    return SendBytes(w, r, a.status, a.body);
  }
  if (!s && (post || read) && ReadDataQuery(r.url.raw_query).found) {
    if (std::optional<std::string> name = PlainDataName(p))
      return answer(post ? ServePlainAPIWrite(w, r, *name) : ServePlainDataGet(w, r, *name));
  }
  answer(Serve(w, r, s));
}

void RootServer::ServeWorkerScript(http::ResponseWriter& w, http::Request& r, std::string_view script) {
  w.header().Set("Content-Type", "application/javascript; charset=UTF-8");
  w.header().Set("Cache-Control", "no-cache");
  SendBytes(w, r, 200, script);
}

}  // namespace fernwick::servedfront
