#include "core/program/front/recovery.h"

#include "core/program/front/dashboard.h"

#include "core/system/config/config.h"
#include "core/program/sites/origins.h"
#include "core/program/sites/sites.h"
#include "core/pages/site/guards.h"
#include "core/pages/session/paths.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"

namespace fernwick::host {

using flows::OwnsOrigin;
using flows::TrustedAnchor;
using hoststate::App;
using hoststate::Runtime;

// Both pages share one frame: the title, the stylesheet with a dark variant,
// a heading, one paragraph and two tips.
#define FW_RECOVERY_HEAD                                                                                      \
  "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"                                  \
  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Fernwick</title>\n"      \
  "<style>\n:root{color-scheme:light dark}\n"                                                                 \
  "body{margin:0;font:15px/1.5 -apple-system,BlinkMacSystemFont,\"Segoe UI\",system-ui,sans-serif;"          \
  "background:#f6f6f4;color:#1d1d1b}\n"                                                                        \
  "main{max-width:29rem;margin:12vh auto;padding:0 1.25rem}\n"                                                \
  "h1{font-size:1.3rem;margin:0 0 .75rem}\nol{padding-left:1.2rem}\nli{margin:.4rem 0}\n"                    \
  "@media (prefers-color-scheme:dark){body{background:#1c1c1e;color:#ececea}}\n</style>\n</head>\n<body>\n<main>\n"

const std::string_view kNothingOpenPage =
    FW_RECOVERY_HEAD
    "<h1>Nothing is open at this address</h1>\n"
    "<p>Fernwick is running and holding this address, but no file is served here right now.</p>\n"
    "<ol>\n<li>Open the file from your file manager to find its current address.</li>\n"
    "<li>Trust the file's project folder from the Fernwick menu, so bookmarks reopen without setup. When this "
    "address is remembered and a trusted folder still covers it, Fernwick takes you to its current address.</li>\n"
    "</ol>\n</main>\n</body>\n</html>\n";

const std::string_view kApproveAgainPage =
    FW_RECOVERY_HEAD
    "<h1>This trusted folder needs approving again</h1>\n"
    "<p>Fernwick can no longer confirm that the folder at this location is the one you trusted. It may have been "
    "moved, deleted or replaced, and nothing is served here until you approve it again.</p>\n"
    "<ol>\n<li>Open Settings, go to Folders, choose to trust a folder and select the same folder.</li>\n"
    "<li>Reload this page to reach its current address.</li>\n</ol>\n</main>\n</body>\n</html>\n";

#undef FW_RECOVERY_HEAD

void RecoveryHeaders(http::ResponseWriter& w) {
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("X-Frame-Options", "DENY");
  w.header().Set("Content-Security-Policy", "frame-ancestors 'none'");
}

void WriteRecoveryPage(http::ResponseWriter& w, std::string_view page) {
  RecoveryHeaders(w);
  w.header().Set("Referrer-Policy", "no-referrer");
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(404);
  (void)w.Write(page);
}

bool RetiredIsDead(App& a, const std::string& key) {
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (tf.Path != key) continue;
    if (!base::IsDir(tf.Path)) return true;
    return !tf.Identity.empty() && !platform::MatchDirIdentity(tf.Path, tf.Identity, a.rt->home).match;
  }
  return false;
}

void WriteRecoveryRedirect(http::ResponseWriter& w, const std::string& target) {
  RecoveryHeaders(w);
  w.header().Set("Referrer-Policy", "strict-origin");
  w.header().Set("Location", target);
  w.WriteHeader(302);
}

void ServeRetired(App& a, http::ResponseWriter& w, http::Request& r, const std::string& label) {
  std::string_view page = kNothingOpenPage;
  if (auto key = a.rt->cfg->SiteKeyForSlug(label)) {
    bool dead = RetiredIsDead(a, *key);
    if (auto to = RecoveryTargetFor(a, *key, r, dead)) {
      WriteRecoveryRedirect(w, *to);
      return;
    }
    if (dead) page = kApproveAgainPage;
  }
  WriteRecoveryPage(w, page);
}

namespace {

// The dashboard's own paths (its interface and entry paths also while it
// is missing).
bool DashboardOwns(App& a, std::string_view path) { return DashboardOwnsPath(a, path); }

std::string WithQuery(std::string url, const http::Request& r) {
  if (!r.url.raw_query.empty()) url += "?" + r.url.raw_query;
  return url;
}

}  // namespace

std::optional<Relocation> Relocatable(App& a, const http::Request& r) {
  if (!server::EligibleNavigation(r, [&a](const std::string& h) { return OwnsOrigin(a, h); })) return std::nullopt;
  std::string rel = r.path();
  if (base::HasPrefix(rel, "/")) rel.erase(0, 1);
  std::string base_name = rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
  auto dot = base_name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string ext = base::ToLower(base_name.substr(dot));
  // A ".html" page moves only as an installed app's document, and this build
  // installs no apps.
  if (ext != ".fernwick") return std::nullopt;
  if (rel.find('\\') != std::string::npos || base::HasPrefix(rel, "_/")) return std::nullopt;
  for (const std::string& part : base::Split(rel, "/")) {
    if (part == "." || part == "..") return std::nullopt;
  }
  const Runtime& rt = *a.rt;
  auto abs = server::ValidatePath(rel, rt.home);
  if (!abs || server::session::HasHiddenComponent(rt.home, *abs)) return std::nullopt;
  if (!rt.config_dir.empty() && server::session::EqualOrUnder(*abs, rt.config_dir)) return std::nullopt;
  return Relocation{rel, *abs};
}

std::optional<std::string> RecoveryTargetFor(App& a, const std::string& anchor, const http::Request& r, bool dead) {
  auto loc = Relocatable(a, r);
  if (!loc || !server::session::EqualOrUnder(loc->abs, anchor)) return std::nullopt;
  std::lock_guard lk(a.mu);
  if (a.stopping) return std::nullopt;
  bool found = false;
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (!server::session::EqualOrUnder(tf.Path, anchor) || !server::session::EqualOrUnder(anchor, tf.Path)) continue;
    if (!tf.Identity.empty() && !platform::MatchDirIdentity(tf.Path, tf.Identity, a.rt->home).match) {
      return std::nullopt;
    }
    found = true;
  }
  if (dead && !found) return std::nullopt;
  auto trusted = TrustedAnchor(a, loc->abs);
  if (!trusted || !server::session::EqualOrUnder(loc->abs, *trusted)) return std::nullopt;
  for (const auto& s : a.sites) {
    if (s->anchor != *trusted || !s->IsFolderSite()) continue;
    if (!s->trusted) return std::nullopt;
    auto rel = base::filepath::Rel(a.rt->home, loc->abs);
    if (!rel) return std::nullopt;
    return WithQuery(s->URL(*rel), r);
  }
  return std::nullopt;
}

std::optional<std::string> MovedSiteTarget(App& a, const http::Request& r) {
  std::string key = a.rt->cfg->MovedFirstSiteKey();
  if (key.empty() || DashboardOwns(a, r.path())) return std::nullopt;
  auto loc = Relocatable(a, r);
  if (!loc || !server::session::EqualOrUnder(loc->abs, key)) return std::nullopt;
  std::string slug = a.rt->cfg->SiteSlug(key);
  if (slug.empty()) return std::nullopt;
  return WithQuery(fmt::format("http://{}.localhost:{}{}", slug, a.rt->port.load(), r.raw_path()), r);
}

bool RefuseMovedFirstSiteWrite(App& a, http::ResponseWriter& w, const http::Request& r) {
  std::string key = a.rt->cfg->MovedFirstSiteKey();
  if (key.empty() || r.method != "POST" || !base::HasPrefix(r.path(), "/_/") ||
      r.header.Get("Sec-Fetch-Site") != "same-origin" || DashboardOwns(a, r.path())) {
    return false;
  }
  std::string slug = a.rt->cfg->SiteSlug(key);
  if (slug.empty()) return false;
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Content-Type", "application/json");
  w.WriteHeader(409);
  std::string to = fmt::format("http://{}.localhost:{}/", slug, a.rt->port.load());
  (void)w.Write(
      "{\"code\":\"site-moved\",\"msg\":\"Your latest change wasn't saved because this page's address moved when "
      "Fernwick updated. Copy the text you just changed first, reload to go to the new address, and paste it back to "
      "save.\",\"to\":\"" +
      to + "\"}\n");
  return true;
}

}  // namespace fernwick::host
