#include "core/program/installed/app_policy.h"

#include <fmt/format.h>

#include "core/apps/host/host.h"
#include "core/apps/launchers/window_key.h"
#include "core/apps/store/store.h"
#include "core/program/app_state/page_tickets.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_access.h"
#include "core/program/installed/launch.h"
#include "core/program/installed/request_tests.h"
#include "core/program/installed/revoke_app.h"
#include "core/program/sites/document_asks.h"
#include "core/system/config/config.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/network_reach/netlimit.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/multipart.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Record;

namespace fp = base::filepath;

void PolicyWriter::WriteHeader(int status) {
  Add();
  inner_.WriteHeader(status);
}
base::Status PolicyWriter::Write(std::string_view data) {
  Add();
  return inner_.Write(data);
}
base::Status PolicyWriter::WriteFile(int fd, int64_t offset, int64_t length) {
  Add();
  return inner_.WriteFile(fd, offset, length);
}
base::Status PolicyWriter::WriteKept(std::string_view data, std::shared_ptr<const void> owner) {
  Add();
  return inner_.WriteKept(data, std::move(owner));
}
base::Result<bool> PolicyWriter::WriteReady(std::string_view data, std::shared_ptr<const void> owner) {
  Add();
  return inner_.WriteReady(data, std::move(owner));
}
base::Status PolicyWriter::Flush() {
  Add();
  return inner_.Flush();
}
void PolicyWriter::Add() {
  if (added_) return;
  added_ = true;
  for (const std::string& v : inner_.header().Values("Content-Security-Policy")) {
    if (v == value_) return;
  }
  inner_.header().Add("Content-Security-Policy", value_);
}

namespace {

bool Yours(App& a, const Record& r) { return r.owner == pageapps::kYours || a.rt->cfg->DangerAppsOn(); }

std::string Placeholder(const std::string& name) {
  const std::string n = base::EscapeHTML(name);
  return fmt::format(
      R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{0}</title>
<style>
:root{{color-scheme:light dark}}
body{{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;font:15px system-ui,-apple-system,sans-serif;background:#f4f4f5;color:#18181b}}
main{{max-width:22rem;padding:1.5rem 1.75rem;border-radius:12px;background:#fff;box-shadow:0 1px 3px rgba(0,0,0,.12);text-align:center}}
h1{{font-size:1.15rem;margin:0 0 .5rem}}
p{{margin:0 0 1.1rem;line-height:1.4}}
button{{font:inherit;padding:.45rem 1.1rem;border-radius:8px;border:1px solid #2563eb;background:#2563eb;color:#fff;cursor:pointer}}
@media (prefers-color-scheme:dark){{body{{background:#18181b;color:#f4f4f5}}main{{background:#27272a;box-shadow:none}}}}
</style>
</head>
<body>
<main>
<h1>Installed as an app</h1>
<p>{0} opens in its own window, not in a browser tab.</p>
<form method="post" action="/_/open-window"><button type="submit">Open {0}</button></form>
</main>
</body>
</html>
)",
      n);
}

bool IsReportType(const http::Request& r) {
  auto mt = http::ParseMediaType(r.header.Get("Content-Type"));
  return mt && (mt->type == "application/csp-report" || mt->type == "application/reports+json");
}

std::string ReadReport(http::Request& r) {
  std::string body;
  char buf[8192];
  while (body.size() < kReportLimit) {
    auto n = r.body().Read(buf, std::min(sizeof buf, kReportLimit - body.size()));
    if (!n || *n == 0) break;
    body.append(buf, *n);
  }
  return body;
}

}  // namespace

std::vector<std::string> ReachOfFile(const std::string& accepted, const Record& r) {
  if (r.owner == pageapps::kYours) return {};
  auto bytes = base::ReadFile(r.document_path);
  if (!bytes) return {};
  auto set = codeset::Of(*bytes);
  if (!set || set->HashV2 != accepted) return {};
  return netlimit::Reach(*bytes);
}

void BackfillAppReach(App& a) {
  pageapps::Store* store = AppStore(a);
  if (!store) return;
  const std::string marker = fp::Join(fp::Join(a.rt->config_dir, "apps"), "reach-backfilled");
  if (base::Exists(marker)) return;
  for (const Record& r : store->List()) {
    if (r.owner == pageapps::kYours || !r.code.reach.empty() || !r.code.pending.empty() || r.code.accepted.empty())
      continue;
    std::vector<std::string> reach = ReachOfFile(r.code.accepted.back(), r);
    if (reach.empty()) continue;
    auto st = store->Update(r.id, [&reach](Record& now) {
      if (now.code.reach.empty() && now.code.pending.empty()) now.code.reach = reach;
    });
    if (!st) a.Logf("HTML file apps: could not record the reach of {}: {}", r.name, st.error().message());
  }
  if (auto st = base::WriteFile(marker, "", 0600); !st)
    a.Logf("HTML file apps: could not record that reach was backfilled: {}", st.error().message());
}

bool WindowCookieValid(App& a, const http::Request& r, const std::string& id) {
  const std::string cookie = hoststate::CookieValue(r, "wisp-window");
  if (cookie.empty()) return false;
  return pageapps::WindowCookieMatches(cookie, WindowKeyFor(a, id));
}

bool ServeBlockedReport(App& a, http::ResponseWriter& w, http::Request& r, const Record& rec) {
  if (r.path() != "/_/blocked") return false;
  if (r.method != "POST" || !IsReportType(r)) {
    WriteForbidden(w);
    return true;
  }
  const std::string body = ReadReport(r);
  w.WriteHeader(204);
  if (!a.apps || Yours(a, rec)) return true;
  const std::string blocked = netlimit::BlockedLocal(body);
  if (blocked.empty() || !a.apps->FirstLocalReport(rec.id)) return true;
  const std::string doc = CanonicalPath(rec.document_path);
  const std::string text = fmt::format(
      "{} tried to reach {}, a service on this computer. Fernwick blocks that for apps from elsewhere. If you made "
      "this HTML file, confirm it's yours so the app can reach it.",
      rec.name, blocked);
  (void)a.tasks.Go("claim " + rec.id, [&a, doc, text](const base::Context&) {
    if (!a.document_asks) return;
    if (a.document_asks->AskClaim(base::Background(), doc, text)) ClaimInstalledApps(a, doc);
  });
  return true;
}

bool ServeAppPlaceholder(App& a, http::ResponseWriter& w, http::Request& r, const Record& rec) {
  if (rec.owner == pageapps::kYours) return false;
  const std::string& path = r.path();
  if (path == "/_/open-window") {
    if (r.method != "POST" || !SameOriginAppPost(r, AppHost(a, rec.address))) {
      WriteForbidden(w);
      return true;
    }
    if (!a.apps) {
      a.Logf("HTML file apps: could not open {} from its tab: {}", rec.name, "apps are not running");
    } else if (auto st = a.apps->OpenWindow(rec, ""); !st) {
      a.Logf("HTML file apps: could not open {} from its tab: {}", rec.name, st.error().message());
    }
    w.header().Set("Cache-Control", "no-store");
    w.header().Set("Location", "/");
    w.WriteHeader(303);
    return true;
  }
  if (!SitePageLoad(r)) return false;
  if (path != "/" && !ExtractSiteHTMLRel(path)) return false;
  if (WindowCookieValid(a, r, rec.id)) return false;
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Referrer-Policy", "same-origin");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.header().Set("Content-Security-Policy", std::string(kPlaceholderPolicy));
  w.WriteHeader(200);
  (void)w.Write(Placeholder(rec.name));
  return true;
}

std::string AppResponsePolicy(App& a, const http::Request& r, const Record& rec) {
  if (Yours(a, rec) || r.path() == "/_/offline/sw.js") return "";
  return netlimit::Policy("http://" + r.host + "/", rec.code.reach);
}

}  // namespace fernwick::installed
