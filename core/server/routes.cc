// The route table of a site, in the order of registration.
//
// Matching is by method and pattern as in Go 1.22 (lib/http/router.h): the
// more specific pattern wins, a GET pattern also answers HEAD, and a method
// no pattern of the path takes is answered 405 with "Allow". Routes marked
// same-origin are wrapped in the same-origin gate. A feature that is not
// built yet answers 501 with a text naming the feature and its route; its
// entry is replaced by the real handler when the feature lands.
#include <string>
#include <string_view>

#include "core/server/site/guards.h"
#include "core/server/server.h"
#include "core/server/folder_trust/trust_request.h"
#include "core/wire/core.h"

namespace fernwick::server {
namespace {

// The answer of a route whose feature is not built yet.
http::Handler NotBuilt(std::string_view feature, std::string_view pattern) {
  std::string text = fmt::format("Not built yet: {} ({}).", feature, pattern);
  return [text](http::ResponseWriter& w, http::Request&) { http::Error(w, text, 501); };
}

struct Route {
  std::string_view pattern;
  bool same_origin;
  std::string_view feature;  // the feature that answers the route
};

// Every route of a site. The same-origin column marks 26 routes.
constexpr Route kRoutes[] = {
    {"GET /_/read/{token}", false, "reading a document by its token"},
    {"POST /_/save/{token}", true, "page saves"},
    {"POST /_/unsaved/{token}", true, "unsaved-changes reports"},
    {"POST /_/recalc/{token}", true, "recalculation notes"},
    {"POST /_/upload/{token}", true, "uploads"},
    {"GET /_/meta/{token}", false, "page meta"},
    {"GET /_/blockeditor-state/{token}", false, "block-editor page state"},
    {"GET /_/data-loss/{token}", false, "data-loss notices"},
    {"POST /_/data-loss/{token}", true, "data-loss choices"},
    {"GET /_/meta", false, "host meta"},
    {"GET /_/versions/{token}", false, "version lists"},
    {"GET /_/version/{token}/{name}", false, "version reads"},
    {"POST /_/restore/{token}/{name}", true, "version restores"},
    {"GET /_/copies/{token}", false, "recovery copy lists"},
    {"GET /_/copies/{token}/{id}", false, "recovery copy reads"},
    {"PUT /_/copies/{token}/{id}", true, "recovery copy writes"},
    {"POST /_/copies/{token}/{id}/done", true, "recovery copy completion"},
    {"POST /_/reveal/{token}", true, "the reveal action"},
    {"POST /_/open/{token}", true, "the open action"},
    {"POST /_/page-call/{token}", true, "page commands"},
    {"POST /_/agent-send/{token}", true, "agent sends"},
    {"GET /_/page-events/{token}", true, "page command events"},
    {"POST /_/service-call/{token}", true, "service calls"},
    {"GET /_/service-events/{token}", true, "service events"},
    {"POST /_/versions-folder/{token}", true, "the versions-folder action"},
    {"POST /_/export/{token}", true, "document export"},
    {"POST /_/new-document/{token}", true, "new documents from a page"},
    {"POST /_/install-app/{token}", true, "app install offers"},
    {"POST /_/open-app/{token}", true, "opening installed apps"},
    {"GET /_/sync", true, "the live-sync stream"},
    {"POST /_/sync", true, "live-sync saves"},
    {"GET /_/sync/worker.js", false, "the live-sync worker script"},
    {"GET /_/live-sync/stream", true, "the live-sync stream"},
    {"POST /_/live-sync/save", true, "live-sync saves"},
    {"POST /_/open-request", true, "open requests of the read-only banner"},
    {"POST /_/workspace-request/{token}", true, "folder trust requests"},
    {"GET /_/api", false, "the data interface"},
    {"GET /_/api/{path...}", false, "the data interface"},
    {"POST /_/api", false, "data writes"},
    {"POST /_/api/{path...}", false, "data writes"},
    {"GET /_/wire/", false, "the page helper bus"},
    {"POST /_/wire/", false, "the page helper bus"},
    {"GET /_/uploads/{path...}", false, "the uploads library"},
    {"GET /_/wispjs/{rest...}", false, "page runtime assets"},
    {"GET /_/appscript/{rest...}", false, "cached app scripts"},
    {"GET /tailwindcss/{path...}", false, "the utility-CSS route"},
    {"GET /{path...}", false, "serving documents"},
    {"POST /{path...}", false, "data writes by page path"},
};

}  // namespace

void Server::BuildRoutes() {
  // The routes whose features are built, by pattern.
  auto built = [this](std::string_view pattern) -> http::Handler {
    if (pattern == "GET /{path...}")
      return [this](http::ResponseWriter& w, http::Request& r) { assets_.HandleServeFile(w, r); };
    if (pattern == "GET /_/wire/" || pattern == "POST /_/wire/") return programs_.Wire().Mux();
    if (pattern == "POST /_/open-request")
      return [this](http::ResponseWriter& w, http::Request& r) { open_requests_.HandleOpenRequest(w, r); };
    // Handlers by pattern; the two-argument form fits every handler.
    struct Built {
      std::string_view pattern;
      void (*call)(Server*, http::ResponseWriter&, http::Request&);
    };
    static constexpr Built kBuilt[] = {
        {"GET /_/read/{token}", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->assets_.HandleRead(w, r); }},
        {"GET /_/api", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->data_.HandleDataAPI(w, r); }},
        {"POST /_/api", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->data_.HandleDataAPIWrite(w, r); }},
        {"POST /_/api/{path...}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->data_.HandleDataAPIWrite(w, r); }},
        {"POST /{path...}", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->data_.HandleDataFileWrite(w, r); }},
        {"GET /_/api/{path...}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->data_.HandleDataAPI(w, r); }},
        {"GET /_/wispjs/{rest...}",
         [](Server*, http::ResponseWriter& w, http::Request& r) { page_runtime::HandleRuntimeAsset(w, r); }},
        {"POST /_/save/{token}", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->save_.HandleSave(w, r); }},
        {"POST /_/recalc/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->data_.HandleRecalcNote(w, r); }},
        {"POST /_/workspace-request/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->trust_requests_.Handle(w, r); }},
        {"POST /_/unsaved/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->save_.HandleUnsavedReport(w, r); }},
        {"POST /_/open/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->actions_.HandleOpenPath(w, r); }},
        {"POST /_/reveal/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->actions_.HandleReveal(w, r); }},
        {"POST /_/versions-folder/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->actions_.HandleVersionsFolder(w, r); }},
        {"POST /_/export/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->actions_.HandleExport(w, r); }},
        {"POST /_/new-document/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->actions_.HandleNewDocument(w, r); }},
        {"POST /_/install-app/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->actions_.HandleInstallApp(w, r); }},
        {"POST /_/open-app/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->actions_.HandleOpenApp(w, r); }},
        {"POST /_/page-call/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->calls_.HandlePageCall(w, r); }},
        {"GET /_/page-events/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->calls_.HandlePageEvents(w, r); }},
        {"POST /_/service-call/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->calls_.HandleServiceCall(w, r); }},
        {"GET /_/service-events/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->calls_.HandleServiceEvents(w, r); }},
        {"POST /_/agent-send/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->calls_.HandleAgentSend(w, r); }},
        {"GET /tailwindcss/{path...}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->stylesheets_.Handle(w, r); }},
        {"POST /_/upload/{token}", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->uploads_.HandleUpload(w, r); }},
        {"GET /_/uploads/{path...}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->uploads_.HandleRead(w, r); }},
        {"GET /_/meta", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->save_.HandleHostMeta(w, r); }},
        {"GET /_/meta/{token}", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->save_.HandleMeta(w, r); }},
        {"GET /_/blockeditor-state/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->save_.HandlePageState(w, r); }},
        {"GET /_/versions/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->save_.HandleListVersions(w, r); }},
        {"GET /_/version/{token}/{name}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->save_.HandleReadVersion(w, r); }},
        {"POST /_/restore/{token}/{name}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->save_.HandleRestoreVersion(w, r); }},
        {"GET /_/data-loss/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->guard_writeback_.HandleDataLossGet(w, r); }},
        {"POST /_/data-loss/{token}",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->guard_writeback_.HandleDataLossResolve(w, r); }},
        {"GET /_/copies/{token}", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->live_.HandleCopies(w, r); }},
        {"GET /_/copies/{token}/{id}", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->live_.HandleCopy(w, r); }},
        {"PUT /_/copies/{token}/{id}", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->live_.HandleCopy(w, r); }},
        {"POST /_/copies/{token}/{id}/done",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->live_.HandleCopyDone(w, r); }},
        {"GET /_/sync", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->live_.HandleLiveSyncStream(w, r); }},
        {"GET /_/live-sync/stream",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->live_.HandleLiveSyncStream(w, r); }},
        {"POST /_/sync", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->live_.HandleLiveSyncSave(w, r); }},
        {"POST /_/live-sync/save",
         [](Server* s, http::ResponseWriter& w, http::Request& r) { s->live_.HandleLiveSyncSave(w, r); }},
        {"GET /_/sync/worker.js", [](Server* s, http::ResponseWriter& w, http::Request& r) { s->live_.HandleSyncWorker(w, r); }},
    };
    for (const Built& b : kBuilt)
      if (b.pattern == pattern)
        return [this, call = b.call](http::ResponseWriter& w, http::Request& r) { call(this, w, r); };
    return nullptr;
  };
  for (const Route& route : kRoutes) {
    http::Handler h = built(route.pattern);
    if (!h) h = NotBuilt(route.feature, route.pattern);
    if (route.same_origin) h = SameOrigin(std::move(h));
    router_.MustHandle(route.pattern, std::move(h));
  }
}

}  // namespace fernwick::server
