// The route table of a site, in the order of registration.
//
// Matching is by method and pattern as in Go 1.22 (lib/http/router.h): the
// more specific pattern wins, a GET pattern also answers HEAD, and a method
// no pattern of the path takes is answered 405 with "Allow". Routes marked
// same-origin are wrapped in the same-origin gate. Each component offers
// the handlers of its routes (Routes()); a feature that is not built yet
// answers 501 with a text naming the feature and its route, until a
// component offers its handler.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/pages/site/guards.h"
#include "core/pages/server/server.h"
#include "core/pages/server/stylesheet_route.h"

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
    // No other pattern may take paths under /tailwindcss/ (Server::Dispatch
    // answers them without the table; stylesheet_route.h).
    {"GET /tailwindcss/{path...}", false, "the utility-CSS route"},
    {"GET /{path...}", false, "serving documents"},
    {"POST /{path...}", false, "data writes by page path"},
};

// Every site answers the same patterns: they are parsed and checked for
// conflicts once in the process, and each site only binds its handlers.
const http::RouteTable& SiteRouteTable() {
  static const std::shared_ptr<const http::RouteTable> table = [] {
    std::vector<std::string_view> patterns;
    for (const Route& route : kRoutes) patterns.push_back(route.pattern);
    auto made = http::RouteTable::Make(patterns);
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().message().c_str());
      std::abort();  // a fault of the fixed table above, found by every test
    }
    return *made;
  }();
  return *table;
}

// Whether every route but the two catch-alls lies under "/_/" or
// "/tailwindcss/", as the file route's shortcut needs (PlainFileRest).
bool OthersUnderTheirPrefixes() {
  for (const Route& route : kRoutes) {
    std::string_view path = route.pattern.substr(route.pattern.find(' ') + 1);
    if (path == "/{path...}") continue;
    if (!path.starts_with("/_/") && !path.starts_with("/tailwindcss/")) return false;
  }
  return true;
}

// Whether no route but the one of the runtime's files takes paths under
// prefix (a pattern under it, or the catch-alls that are not for GET).
bool AloneUnder(std::string_view prefix) {
  int under = 0;
  for (const Route& route : kRoutes) {
    std::string_view path = route.pattern.substr(route.pattern.find(' ') + 1);
    if (path.starts_with(prefix)) ++under;
    // A wildcard in the first names could take it too.
    if (path.starts_with("/_/{") || (path.starts_with("/{") && path != "/{path...}")) return false;
  }
  return under == 1;
}

}  // namespace

void Server::BuildRoutes() {
  // The routes whose features are built: each component registers its own.
  std::map<std::string_view, http::Handler> built;
  for (const site::RouteHandlers& routes :
       {runtime_.Routes(), live_.Routes(), stylesheets_.Routes(), uploads_.Routes(), actions_.Routes(),
        calls_.Routes(), programs_.Routes(), trust_requests_.Routes(), open_requests_.Routes(), assets_.Routes(),
        data_.Routes(), guard_writeback_.Routes(), save_.Routes()}) {
    for (const site::RouteHandler& route : routes) built[route.pattern] = route.handler;
  }
  std::vector<http::Handler> handlers;
  handlers.reserve(std::size(kRoutes));
  for (const Route& route : kRoutes) {
    http::Handler h;
    if (auto it = built.find(route.pattern); it != built.end()) h = std::move(it->second);
    if (!h) h = NotBuilt(route.feature, route.pattern);
    if (route.same_origin) h = SameOrigin(std::move(h));
    if (route.pattern == kStylesheetRoutePattern) stylesheet_route_ = h;
    if (route.pattern == kFileRoutePattern && OthersUnderTheirPrefixes()) file_route_ = h;
    if (route.pattern == kRuntimeRoutePattern && AloneUnder("/_/wispjs/")) runtime_route_ = h;
    handlers.push_back(std::move(h));
  }
  router_ = http::Router::WithTable(SiteRouteTable(), std::move(handlers));
}

void Server::Dispatch(http::ResponseWriter& w, http::Request& r) const {
  // A page's stylesheet is asked for with every load of the page: the table
  // (a walk of every pattern, twice for a path ending in a wildcard) is
  // skipped when its answer is known.
  if (auto rest = PlainStylesheetRest(r); rest && stylesheet_route_) {
    r.SetPathValue("path", std::string(*rest));
    r.pattern = std::string(kStylesheetRoutePattern);
    return stylesheet_route_(w, r);
  }
  // So is the runtime's script, and a plain file's (a page's script, style,
  // image or font).
  if (auto rest = PlainRuntimeRest(r); rest && runtime_route_) {
    r.SetPathValue("rest", std::string(*rest));
    r.pattern = std::string(kRuntimeRoutePattern);
    return runtime_route_(w, r);
  }
  if (auto rest = PlainFileRest(r); rest && file_route_) {
    r.SetPathValue("path", std::string(*rest));
    r.pattern = std::string(kFileRoutePattern);
    return file_route_(w, r);
  }
  router_.ServeHTTP(w, r);
}

}  // namespace fernwick::server
