#include "core/shell/webapp/routes.h"

#include "lib/http/json_answer.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
#include "lib/http/header.h"

namespace fernwick::dashapp {
namespace {

constexpr std::string_view kTemplatesPath = "/api/app/templates";

// Refusals of the interface name their charset; the server's own (the
// thumbnail path) are plain "application/json".
void Refuse(http::ResponseWriter& w, int status, std::string_view reason, bool api = true) {
  w.header().Set("Content-Type", api ? "application/json; charset=utf-8" : "application/json");
  (void)http::WriteJSON(w, status, json::Object{{"error", std::string(http::StatusText(status))}, {"reason", reason}});
}

void Templates(const Catalogue& c, http::ResponseWriter& w, const http::Request& r) {
  w.header().Set("Cache-Control", "no-store");
  if (r.method != "GET") return Refuse(w, 405, "unsupported");
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  (void)http::WriteJSON(w, 200, json::Object{{"templates", CardsJSON(c.Cards())}});
}

void Thumbnail(const Catalogue& c, std::string_view id, http::ResponseWriter& w, const http::Request& r) {
  if (r.method != "GET" && r.method != "HEAD") return Refuse(w, 405, "unsupported", false);
  auto svg = c.Picture(id);
  if (!svg) return Refuse(w, 404, "missing", false);
  w.header().Set("Content-Type", "image/svg+xml");
  w.header().Set("Cache-Control", "no-cache");
  w.header().Set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  w.WriteHeader(200);
  if (r.method == "GET") (void)w.Write(*svg);
}

}  // namespace

std::optional<std::string_view> ThumbnailID(std::string_view path) {
  constexpr std::string_view kPrefix = "/templates/", kSuffix = ".svg";
  if (!path.starts_with(kPrefix) || !path.ends_with(kSuffix)) return std::nullopt;
  if (path.size() < kPrefix.size() + kSuffix.size()) return std::nullopt;
  std::string_view id = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
  if (!ValidTemplateID(id)) return std::nullopt;
  return id;
}

http::Handler CatalogueHandler(const Catalogue& catalogue) {
  return [&catalogue](http::ResponseWriter& w, http::Request& r) {
    const std::string& path = r.path();
    if (path == kTemplatesPath) return Templates(catalogue, w, r);
    if (auto id = ThumbnailID(path)) return Thumbnail(catalogue, *id, w, r);
    const bool api = path.starts_with("/api/app/");
    if (api) w.header().Set("Cache-Control", "no-store");
    Refuse(w, 404, "missing", api);
  };
}

}  // namespace fernwick::dashapp
