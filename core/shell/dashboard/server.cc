#include "core/shell/dashboard/server.h"

#include <re2/re2.h>

#include "core/shared/html_edits/start_tag.h"
#include "lib/base/crypto.h"
#include "lib/base/quote.h"
#include "lib/base/strings.h"
#include "lib/http/header.h"
#include "lib/http/serve_content.h"
#include "lib/http/url.h"

namespace fernwick::dashboard {
namespace {

constexpr std::string_view kHowToOpen = "To open the workspace, choose Open Workspace in the Fernwick menu.";
constexpr int kSessionAge = 86400;
constexpr int kCleanAge = 34560000;

const RE2& PagePattern() {
  static const RE2 re(
      "/(roots/[^/]+/(files|document|new)|recent|new|needs-you|panel|recent/[^/]+/versions|trusted/[^/]+/files|"
      "synced/[^/]+/history|settings(/(general|ai|files|folders|programs|apps|updates|advanced|sync))?|"
      "settings/(folders|programs)/[^/]+)?");
  return re;
}

const RE2& FolderOpenPattern() {
  static const RE2 re("/api/app/folders/[^/]+/open");
  return re;
}

bool AbsentOr(const http::Request& r, std::string_view name, std::string_view want) {
  return !r.header.Has(name) || r.header.Get(name) == want;
}

bool TabLoad(const http::Request& r) {
  return AbsentOr(r, "Sec-Fetch-Dest", "document") && AbsentOr(r, "Sec-Fetch-Mode", "navigate") &&
         !r.header.Has("Service-Worker-Navigation-Preload");
}

bool PersonStarted(const http::Request& r) {
  return r.method == "GET" && AbsentOr(r, "Sec-Fetch-Site", "none") && AbsentOr(r, "Sec-Fetch-Dest", "document");
}

std::string CookieLine(std::string_view name, std::string_view value, int max_age) {
  return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly; SameSite=Lax", name, value, max_age);
}

void NoStoreRedirect(http::ResponseWriter& w, std::string_view location) {
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Location", std::string(location));
  w.WriteHeader(302);
}

// The request URI cut before a final "detour=" parameter, and that
// parameter's value (nothing when the last parameter is another).
std::pair<std::string, std::optional<std::string>> SplitDetour(const std::string& uri) {
  size_t sep = uri.find_last_of("?&");
  constexpr std::string_view kName = "detour=";
  if (sep == std::string::npos || std::string_view(uri).substr(sep + 1, kName.size()) != kName) return {uri, {}};
  return {uri.substr(0, sep), uri.substr(sep + 1 + kName.size())};
}

// Carried files larger than this are sent from a memory file: the server
// holds back smaller kept bytes and sends them with the header in one write
// anyway, a larger body is copied in on every request.
constexpr size_t kFromFileAbove = 32 * 1024;

std::string ContentType(std::string_view path) {
  std::string_view leaf = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  size_t dot = leaf.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : base::ToLower(leaf.substr(dot));
  if (ext == ".woff2") return "font/woff2";
  std::string_view type = ext.empty() ? std::string_view() : http::TypeByExtension(leaf);
  return type.empty() ? "application/octet-stream" : std::string(type);
}

}  // namespace

bool IsPagePath(std::string_view path) { return RE2::FullMatch(path, PagePattern()); }

std::optional<std::string> ThumbnailID(std::string_view path) {
  static const RE2 re("/templates/([a-z0-9-]+)\\.svg");
  std::string id;
  if (!RE2::FullMatch(path, re, &id)) return std::nullopt;
  return id;
}

void Refuse(http::ResponseWriter& w, int status, std::string_view reason) {
  w.header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  std::string body = "{\"error\":\"";
  body += http::StatusText(status);
  body += "\",\"reason\":\"";
  body += reason;  // always one of this package's codes
  body += "\"}\n";
  (void)w.Write(body);
}

bool Carries(const http::Request& r, std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  bool found = false;
  for (const std::string& line : r.header.Values("Cookie")) {
    for (const std::string& piece : base::Split(line, ";")) {
      const std::string kv = base::TrimSpace(piece);
      std::string_view part = kv;
      size_t eq = part.find('=');
      if (eq == std::string_view::npos || part.substr(0, eq) != name) continue;
      std::string_view v = part.substr(eq + 1);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      found = base::ConstantTimeEqual(v, value) || found;
    }
  }
  return found;
}

base::Result<std::unique_ptr<Server>> Server::New(Options opts) {
  if (opts.host.empty() || opts.host.find_first_of("/ ") != std::string::npos) {
    return base::Failf("dashboard: bad host {}", base::Quote(opts.host));
  }
  if (!opts.files) return base::Fail("dashboard: no application files");
  auto file = opts.files->find("manifest.json");
  if (file == opts.files->end()) return base::Fail("workspace manifest: manifest.json is not among the application's files");
  auto manifest = LoadManifest(file->second);
  if (!manifest) return std::unexpected(manifest.error());
  return std::unique_ptr<Server>(new Server(std::move(opts), std::move(*manifest)));
}

Server::Server(Options opts, Manifest m)
    : opts_(std::move(opts)), manifest_(std::move(m)), origin_("http://" + opts_.host), token_(RandomToken()),
      session_(RandomToken()), cookie_("fernwick-dashboard"), clean_cookie_("fernwick-origin-clean"),
      tickets_(opts_.now ? opts_.now : Clock([] { return std::chrono::system_clock::now(); })) {
  if (opts_.product.empty()) opts_.product = "Fernwick";
  if (size_t colon = opts_.host.find(':'); colon != std::string::npos) {
    cookie_ += "-" + opts_.host.substr(colon + 1);
    clean_cookie_ += "-" + opts_.host.substr(colon + 1);
  }
  for (const dashboard::Asset& a : manifest_.assets) {
    Carried& c = assets_["/" + a.path];
    c.page = IsPagePath("/" + a.path);
    c.type = ContentType(a.path);
    auto it = opts_.files ? opts_.files->find(a.path) : Files::const_iterator();
    if (!opts_.files || it == opts_.files->end()) continue;
    c.bytes = it->second;
    c.length = std::to_string(it->second.size());
    if (it->second.size() > kFromFileAbove) {
      // Without it the bytes are copied in as before.
      if (auto f = base::MemoryFile::Make("dashboard-asset", it->second)) c.file = std::move(*f);
    }
  }
}

base::Result<std::string> Server::EntryURL(std::string_view path) {
  if (path.empty()) path = "/";
  auto bad = [path] { return base::Failf("dashboard: {} is not a dashboard page", base::Quote(path)); };
  auto u = http::Parse(path);
  if (!u || !u->scheme.empty() || !u->host.empty() || !u->opaque.empty() || path.find('#') != std::string_view::npos ||
      !IsPagePath(u->path)) {
    return bad();
  }
  return origin_ + "/enter?ticket=" + tickets_.Mint(std::string(path), false);
}

bool Server::Owns(std::string_view path) const {
  return path.starts_with("/api/") || path == "/enter" || IsPagePath(path) || assets_.contains(path) ||
         ThumbnailID(path).has_value();
}

bool Server::FromHere(const http::Request& r) const {
  return AbsentOr(r, "Origin", origin_) && AbsentOr(r, "Sec-Fetch-Site", "same-origin");
}

bool Server::HasToken(const http::Request& r) const {
  std::string sent = r.header.Get("X-Workspace-Token");
  return sent.size() == token_.size() && base::ConstantTimeEqual(sent, token_);
}

bool Server::HasSession(const http::Request& r) const { return Carries(r, cookie_, session_); }

bool Server::AppAdmitted(const http::Request& r) const {
  if (!HasSession(r) || !FromHere(r)) return false;
  return HasToken(r) || (r.method == "GET" && RE2::FullMatch(r.path(), FolderOpenPattern()) && TabLoad(r));
}

void Server::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  w.header().Set("Referrer-Policy", "no-referrer");
  w.header().Set("X-Content-Type-Options", "nosniff");
  if (r.host != opts_.host) return Refuse(w, 403, "forbidden");
  const std::string& path = r.path();
  if (path.starts_with("/api/")) {
    bool admitted = path.starts_with("/api/app/") ? AppAdmitted(r) : HasToken(r) && FromHere(r);
    if (!admitted) return Refuse(w, 403, "forbidden");
    if (!opts_.api) {
      w.header().Set("Retry-After", "1");
      return Refuse(w, 503, "unavailable");
    }
    return opts_.api(w, r);
  }
  if (r.method != "GET" && r.method != "HEAD") return Refuse(w, 405, "unsupported");
  if (path == "/enter") return Enter(w, r);
  if (path == "/favicon.ico" || path == "/favicon.svg") {
    if (!opts_.favicon) return Refuse(w, 404, "missing");
    return opts_.favicon(w, r, std::string_view(path).substr(1));
  }
  // A manifest file that is no page path is answered before the page
  // patterns are tried (they would not match it).
  if (auto it = assets_.find(path); it != assets_.end() && !it->second.page) return Asset(w, r, it->second);
  if (IsPagePath(path)) return Page(w, r);
  if (auto id = ThumbnailID(path)) return Picture(w, *id);
  Refuse(w, 404, "missing");
}

void Server::Enter(http::ResponseWriter& w, http::Request& r) {
  auto to = tickets_.Spend(r.QueryValue("ticket"), false);
  if (!to) return HowToOpen(w, 403);
  w.header().Add("Set-Cookie", CookieLine(cookie_, session_, kSessionAge));
  ClearOnce(w, r, false);
  NoStoreRedirect(w, *to);
}

void Server::Page(http::ResponseWriter& w, http::Request& r) {
  if (!HasSession(r)) {
    if (!PersonStarted(r)) return HowToOpen(w, 403);
    return NoStoreRedirect(w, "/enter?ticket=" + http::QueryEscape(tickets_.Mint(r.url.RequestURI(), false)));
  }
  const bool tab = TabLoad(r);
  if (tab && Detoured(w, r)) return;
  std::string html = "<!doctype html>\n<html><head><meta charset=\"utf-8\">";
  if (tab) html += "<meta name=\"workspace-token\" content=\"" + htmlutil::EscapeValue(token_) + "\">";
  html += "<meta name=\"workspace-product\" content=\"" + htmlutil::EscapeValue(opts_.product) + "\">";
  html += "<title>" + htmlutil::EscapeValue(base::TrimSpace(opts_.product + " Dashboard")) + "</title>";
  html += "<link rel=\"icon\" type=\"image/svg+xml\" href=\"/favicon.svg\">";
  html += "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"any\">";
  for (const std::string& css : manifest_.entry_css) {
    html += "<link rel=\"stylesheet\" href=\"/" + htmlutil::EscapeValue(css) + "\">";
  }
  html += "</head><body><div id=\"workspace-root\"></div><script type=\"module\" src=\"/" +
          htmlutil::EscapeValue(manifest_.entry_js) + "\"></script></body></html>\n";
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Content-Security-Policy", "frame-ancestors 'none'");
  w.header().Set("X-Frame-Options", "DENY");
  w.header().Set("Cross-Origin-Opener-Policy", "same-origin");
  if (tab) ClearOnce(w, r, true);
  w.WriteHeader(200);
  (void)w.Write(html);
}

bool Server::Detoured(http::ResponseWriter& w, const http::Request& r) {
  if (opts_.detour.empty() || r.method != "GET") return false;
  auto [uri, ticket] = SplitDetour(r.url.RequestURI());
  const bool same_origin = r.header.Get("Sec-Fetch-Site") == "same-origin";
  if (ticket && !same_origin) {
    NoStoreRedirect(w, uri);
    return true;
  }
  if (ticket) {
    auto to = tickets_.Spend(*ticket, true);
    if (to && *to == uri) return false;
  }
  if (!same_origin) return false;
  std::string mint = tickets_.Mint(uri, true);
  NoStoreRedirect(w, "http://" + opts_.detour + uri + (uri.find('?') == std::string::npos ? "?" : "&") + "detour=" + mint);
  return true;
}

void Server::ClearOnce(http::ResponseWriter& w, const http::Request& r, bool set_cookie) {
  if (opts_.clean_mark.empty() || Carries(r, clean_cookie_, opts_.clean_mark)) return;
  w.header().Set("Clear-Site-Data", "\"storage\"");
  if (set_cookie) w.header().Add("Set-Cookie", CookieLine(clean_cookie_, opts_.clean_mark, kCleanAge));
}

void Server::HowToOpen(http::ResponseWriter& w, int status) {
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
  w.header().Set("X-Frame-Options", "DENY");
  w.WriteHeader(status);
  (void)w.Write("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" +
                htmlutil::EscapeValue(opts_.product) + "</title></head><body><p>" + htmlutil::EscapeValue(kHowToOpen) +
                "</p></body></html>\n");
}

void Server::Asset(http::ResponseWriter& w, const http::Request& r, const Carried& a) {
  if (!a.bytes) return Refuse(w, 404, "missing");
  w.header().Set("Content-Type", a.type);
  w.header().Set("Cache-Control", "public, max-age=31536000, immutable");
  w.header().Set("Content-Length", a.length);
  w.WriteHeader(200);
  if (a.file && a.file->size() > 0 && r.method != "HEAD") {
    (void)w.WriteFile(a.file->fd(), 0, a.file->size());
    return;
  }
  (void)w.WriteKept(*a.bytes, nullptr);  // the carried files live as long as the program
}

void Server::Picture(http::ResponseWriter& w, std::string_view id) {
  std::optional<std::string> svg = opts_.picture ? opts_.picture(id) : std::nullopt;
  if (!svg) return Refuse(w, 404, "missing");
  w.header().Set("Content-Type", "image/svg+xml");
  w.header().Set("Cache-Control", "no-cache");
  w.header().Set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  w.WriteHeader(200);
  (void)w.Write(*svg);
}

}  // namespace fernwick::dashboard
