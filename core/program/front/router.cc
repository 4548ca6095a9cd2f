#include "core/program/offline_copies/core_offline.h"
#include "core/program/front/router.h"

#include <optional>
#include <utility>

#include "core/program/trusted/kept_tokens.h"
#include "core/program/agent_host/agent_host.h"

#include "core/system/config/config.h"
#include "core/program/front/app_slug.h"
#include "core/program/front/dashboard.h"
#include "core/program/installed/app_policy.h"
#include "core/program/installed/intercept.h"
#include "core/program/front/kept_page.h"
#include "core/program/front/write_drain.h"
#include "core/program/sites/origins.h"
#include "core/program/front/programs.h"
#include "core/program/front/recovery.h"
#include "core/program/front/served.h"
#include "core/program/sites/sites.h"
#include "core/pages/site/guards.h"
#include "core/pages/server/server.h"
#include "core/pages/session/manager.h"
#include "core/pages/session/paths.h"
#include "core/served/mounts/mounts.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/json_answer.h"
#include "lib/http/listener.h"
#include "lib/http/url.h"
#include "lib/json/writer.h"

namespace fernwick::host {

using flows::AnchorFor;
using flows::KeptTokens;
using flows::LookupLocked;
using flows::OwnOrigin;
using flows::OwnsOrigin;
using flows::Route;
using flows::Site;
using flows::SiteBySlug;
using flows::ValidLabel;
using flows::kDashboardHost;
using flows::kOldDashboardHost;
using hoststate::App;
using hoststate::Runtime;

namespace fp = base::filepath;
namespace session = server::session;

namespace {

constexpr std::string_view kConnectEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";
constexpr std::string_view kAgentPrefix = "/_/agent/v1";
constexpr std::string_view kScriptPrefix = "/_/api/";
constexpr std::string_view kOfflinePrefix = "/_/offline/";

void WriteFixedJSON(http::ResponseWriter& w, int status, const std::string& body) {
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  (void)w.Write(body);
}

bool DashboardFrameLoad(const http::Request& r) {
  return r.method == "GET" && r.header.Get("Sec-Fetch-Dest") == "iframe" && r.query().Has("workspace-frame");
}

// The agent lane: its handler admits, authenticates and answers every
// request under its prefix.
void AgentLane(App& a, http::ResponseWriter& w, http::Request& r) { flows::AgentLane(a)(w, r); }

void ServeConnect(App& a, http::ResponseWriter& w, http::Request& r, const std::string& name) {
  const auto& tunnel = a.rt->bound.tunnel;
  if (r.conn().tunnelled || !base::HasSuffix(base::ToLower(name), ".localhost") || a.rt->bound.port == 0 ||
      !tunnel) {
    http::Error(w, "Forbidden", 403);
    return;
  }
  auto conn = w.Hijack();
  if (!conn) {
    http::Error(w, "Bad Gateway", 502);
    return;
  }
  std::unique_ptr<http::Conn> c = std::move(*conn);
  c->SetReadDeadline({});
  c->SetWriteDeadline({});
  if (!c->Write(kConnectEstablished)) {
    c->Close();
    return;
  }
  // Bytes the client sent behind its CONNECT are still in front of the
  // connection's reads: the tunnel's server reads them first.
  c->set_tunnelled(true);
  if (tunnel->closed()) {
    c->Close();
    return;
  }
  (void)tunnel->Push(std::move(c));  // closes the connection when the listener closes
}

std::string CanonicalPath(const std::string& path) {
  auto abs = fp::Abs(path);
  if (!abs) return path;
  auto real = fp::EvalSymlinks(*abs);
  return real ? fp::Clean(*real) : *abs;
}

std::shared_ptr<Site> SiteServingPath(App& a, const std::string& rel) {
  std::string full = fp::Join(a.rt->home, rel);
  if (!session::EqualOrUnder(full, a.rt->home)) return nullptr;
  std::shared_lock lk(a.host_mu);
  std::shared_ptr<Site> best;
  for (const auto& [slug, s] : a.by_slug) {
    if (s->Closed()) continue;
    if (s->key == full) return s;
    if (s->IsFolderSite() && session::EqualOrUnder(full, s->anchor) &&
        (!best || s->anchor.size() > best->anchor.size())) {
      best = s;
    }
  }
  return best;
}

void RouteScript(App& a, http::ResponseWriter& w, http::Request& r, const std::string& rel) {
  std::string path = CanonicalPath(fp::Join(a.rt->home, rel));
  std::shared_ptr<Site> known;
  {
    std::lock_guard lk(a.mu);
    known = LookupLocked(a, path, nullptr);
  }
  if (known) {
    Dispatch(a, w, r, known, "");
    return;
  }
  bool own = OwnOrigin(a, path);
  if (AnchorFor(a, path).second && own) {
    if (auto routed = Route(a, path, session::ViaTrusted)) {
      Dispatch(a, w, r, routed->site, "");
      return;
    }
  }
  if (auto s = SiteServingPath(a, rel); s && (!own || s->key == path)) {
    Dispatch(a, w, r, s, "");
    return;
  }
  WriteNoFolder(w);
}

void ServeLabel(App& a, http::ResponseWriter& w, http::Request& r, const std::string& label) {
  if (!ValidLabel(label)) {
    http::Error(w, "Forbidden", 403);
    return;
  }
  auto dispatch = [&a](http::ResponseWriter& w2, http::Request& r2, const std::shared_ptr<Site>& site,
                       const std::string& l) { Dispatch(a, w2, r2, site, l); };
  if (ServeAppSlug(a, w, r, label, dispatch)) return;
  std::shared_ptr<Site> site = SiteBySlug(a, label);
  if (site && site->IsAppSite()) {
    // A left-over site of an app that is gone: close and forget it.
    {
      std::lock_guard lk(a.mu);
      std::erase(a.sites, site);
      std::unique_lock hl(a.host_mu);
      if (auto it = a.by_slug.find(label); it != a.by_slug.end() && it->second == site) a.by_slug.erase(it);
    }
    site->Close();
    ServeRetired(a, w, r, label);
    return;
  }
  if (!site) {
    if (KeptTokens* kept = a.kept_tokens.load()) site = kept->RestoreKeptSlug(label);
  }
  if (!site) {
    ServeRetired(a, w, r, label);
    return;
  }
  Dispatch(a, w, r, site, label);
}

}  // namespace

const std::string_view kLandingPage =
    "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Fernwick</title>\n"
    "<style>\n:root{color-scheme:light dark}\n"
    "body{margin:0;font:15px/1.5 system-ui,sans-serif;background:#f6f6f4;color:#1d1d1b}\n"
    "main{max-width:29rem;margin:12vh auto;padding:0 1.25rem}\nh1{font-size:1.3rem}\n"
    "@media (prefers-color-scheme:dark){body{background:#1c1c1e;color:#ececea}}\n</style>\n</head>\n<body>\n<main>\n"
    "<h1>Fernwick is running</h1>\n"
    "<p>Each folder you open has its own address ending in .localhost. Nothing is served at this address.</p>\n"
    "<p>To open a file, double-click it in your file manager or use the Fernwick menu.</p>\n"
    "</main>\n</body>\n</html>\n";

bool IsWrite(std::string_view method) { return !(method == "GET" || method == "HEAD" || method == "OPTIONS"); }

std::string RestartingText(bool for_port) {
  return for_port ? "Fernwick is restarting on its new port, so nothing was saved. Try again in a few seconds."
                  : "Fernwick is restarting to finish an update, so nothing was saved. Try again in a few seconds.";
}

http::Handler CountWrites(App& a, http::Handler next) {
  return [&a, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    if (!IsWrite(r.method) || base::HasPrefix(r.path(), kOfflinePrefix)) {
      next(w, r);
      return;
    }
    std::optional<bool> refused_for_port;
    {
      std::lock_guard lk(a.rt->writes_mu);
      if (a.rt->writes_closed) {
        refused_for_port = a.rt->writes_closed_for_port;
      } else {
        a.rt->writes_in_flight++;
      }
    }
    if (refused_for_port) {
      w.header().Set("Content-Type", "application/json");
      w.header().Set("Retry-After", "2");
      w.WriteHeader(503);
      (void)w.Write("{\"code\":\"restarting\",\"msg\":" + json::Quoted(RestartingText(*refused_for_port), true) +
                    ",\"msgType\":\"error\",\"ok\":false}\n");
      return;
    }
    // Counted down also when the handler throws past us.
    CountedWrite admitted(*a.rt);
    next(w, r);
  };
}

void WriteNoFolder(http::ResponseWriter& w) {
  WriteFixedJSON(w, 404,
                 "{\"error\":\"No open folder\",\"message\":" +
                     json::Quoted("No folder Fernwick is serving right now contains this file. Open the file in Fernwick "
                            "first, or send the request to its folder's address, which fernwick wire where <file> "
                            "prints.", true) +
                     "}\n");
}

void WriteServedElsewhere(http::ResponseWriter& w, const std::string& address) {
  WriteFixedJSON(w, 404,
                 "{\"address\":" + json::Quoted(address, true) + ",\"error\":\"Served elsewhere\",\"message\":" +
                     json::Quoted("This file's folder is served at its own address. Send the request there.", true) + "}\n");
}

std::optional<std::string> ScriptAPIPath(const http::Request& r) {
  if (r.header.Has("Origin") || r.header.Has("Sec-Fetch-Site")) return std::nullopt;
  if (r.method != "GET" && r.method != "POST") return std::nullopt;
  if (!base::HasPrefix(r.path(), kScriptPrefix)) return std::nullopt;
  std::string rest = r.path().substr(kScriptPrefix.size());
  if (rest.find_first_not_of('/') == std::string::npos) return std::nullopt;
  return rest;
}

void Dispatch(App& a, http::ResponseWriter& w, http::Request& r, const std::shared_ptr<Site>& site,
              const std::string& label) {
  if (a.rt->after_lookup) a.rt->after_lookup(*site);
  if (!site->Closed()) site->Arm();
  if (site->Closed()) {
    if (!label.empty()) {
      ServeRetired(a, w, r, label);
    } else {
      WriteNoFolder(w);
    }
    return;
  }
  if (!label.empty() && installed::InterceptSiteRequest(a, w, r, *site)) return;
  if (mirror::ServeOffline(a, w, r, site->host)) return;
  // The site sees its own host name, and the request's context ends also
  // when the site is stopped; both are the request's again afterwards.
  // (The server lets a request through with one Host field at most.)
  std::string host = std::exchange(r.host, site->host);
  const std::string* field = r.header.Find("Host");
  std::optional<std::string> host_field = field ? std::optional<std::string>(*field) : std::nullopt;
  r.header.Set("Host", site->host);
  {
    http::StopScope stop(r, site->ctx);
    site->srv->ServeHTTP(w, r);
  }
  r.host = std::move(host);
  if (host_field) {
    r.header.Set("Host", *host_field);
  } else {
    r.header.Del("Host");
  }
}

namespace {

// A mounted served folder's name under another port or none: the folder's
// own gate answers it (403 "Invalid Host header"). False for other names.
bool GateServedName(App& a, http::ResponseWriter& w, http::Request& r) {
  auto hp = http::SplitHostPort(r.host);
  const std::string name = base::ToLower(hp ? hp->first : r.host);
  const std::string suffix = "." + std::string(kDashboardHost);
  if (!a.mounts || name.size() <= suffix.size() || !base::HasSuffix(name, suffix)) return false;
  std::optional<servedmount::Route> route = a.mounts->Find(name.substr(0, name.size() - suffix.size()));
  if (!route) return false;
  servedmount::ServeMounted(*route, w, r);
  return true;
}

}  // namespace

http::Handler HostRouter(App& a) {
  return [&a](http::ResponseWriter& w, http::Request& r) {
    auto hp = http::SplitHostPort(r.host);
    if (!hp || hp->second != std::to_string(a.rt->port.load())) {
      if (r.method != "CONNECT" && GateServedName(a, w, r)) return;
      http::Error(w, "Forbidden", 403);
      return;
    }
    std::string name = hp->first;
    if (r.method == "CONNECT") {
      ServeConnect(a, w, r, name);
      return;
    }
    if ((name == "127.0.0.1" || name == "localhost" || name == "::1") && base::HasPrefix(r.path(), kAgentPrefix)) {
      AgentLane(a, w, r);
      return;
    }
    std::optional<installed::PolicyWriter> framed;
    http::ResponseWriter* out = &w;
    if (r.header.Get("Sec-Fetch-Site") == "cross-site" &&
        !server::EligibleNavigation(r, [&a](const std::string& h) { return OwnsOrigin(a, h); })) {
      if (!DashboardFrameLoad(r)) {
        http::Error(w, "Forbidden", 403);
        return;
      }
      framed.emplace(w, fmt::format("frame-ancestors http://{}:{}", kDashboardHost, a.rt->port.load()));
      out = &*framed;
    }
    name = base::ToLower(name);
    const std::string& path = r.path();
    auto under = [&path](std::string_view root) {
      return path == root || base::HasPrefix(path, std::string(root) + "/");
    };
    if (name == "127.0.0.1" && under("/programs")) {
      ServePrograms(a, *out, r);
      return;
    }
    if (name == "127.0.0.1" && under("/recovered")) {
      ServeKept(a, *out, r);
      return;
    }
    if (name != "localhost" && name != "127.0.0.1" && name != "::1") {
      std::string served_suffix = "." + std::string(kDashboardHost);
      if (name == kOldDashboardHost) {
        out->header().Set("Cache-Control", "no-store");
        out->header().Set("Referrer-Policy", "no-referrer");
        out->header().Set("Location", fmt::format("http://{}:{}{}", kDashboardHost, hp->second, r.target));
        out->WriteHeader(302);
      } else if (name == kDashboardHost) {
        if (auto to = MovedSiteTarget(a, r)) {
          WriteRecoveryRedirect(*out, *to);
        } else if (!RefuseMovedFirstSiteWrite(a, *out, r)) {
          ServeDashboardRequest(a, *out, r);
        }
      } else if (base::HasSuffix(name, served_suffix)) {
        ServeServed(a, *out, r, name.substr(0, name.size() - served_suffix.size()));
      } else if (base::HasSuffix(name, ".localhost")) {
        ServeLabel(a, *out, r, name.substr(0, name.size() - 10));
      } else {
        http::Error(*out, "Forbidden", 403);
      }
      return;
    }
    if (auto rel = ScriptAPIPath(r)) {
      RouteScript(a, *out, r, *rel);
      return;
    }
    RecoveryHeaders(*out);
    out->header().Set("Referrer-Policy", "no-referrer");
    out->header().Set("Content-Type", "text/html; charset=utf-8");
    out->WriteHeader(200);
    (void)out->Write(kLandingPage);
  };
}

}  // namespace fernwick::host
